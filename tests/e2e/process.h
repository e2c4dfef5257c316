#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orrin::e2e {

/// Where the started program's standard output goes. ReaderGone: a pipe whose
/// reading end is closed before the program starts, as when the reader of a
/// shell pipeline has already exited.
enum class StdoutTarget { Pipe, Closed, DevFull, ReaderGone };

struct ProcessRequest {
    ProcessRequest(std::string program_, std::vector<std::string> args_ = {},
                   std::vector<std::pair<std::string, std::string>> env_ = {},
                   StdoutTarget stdout_target_ = StdoutTarget::Pipe, std::optional<std::string> stdin_path_ = {})
        : program(std::move(program_)),
          args(std::move(args_)),
          env(std::move(env_)),
          stdout_target(stdout_target_),
          stdin_path(std::move(stdin_path_)) {}

    /// A path, or a bare name looked up in PATH.
    std::string program;
    /// The arguments after the invocation name; bytes, not necessarily UTF-8.
    std::vector<std::string> args;
    /// The program's whole environment besides PATH (and sanitizer options,
    /// passed through when set): TERM and every other variable stay unset
    /// unless listed here.
    std::vector<std::pair<std::string, std::string>> env;
    StdoutTarget stdout_target = StdoutTarget::Pipe;
    /// A file to read standard input from; /dev/null when absent.
    std::optional<std::string> stdin_path;
    /// When set: the signal sent to the program once its standard error
    /// contains the marker text.
    struct SignalOnMarker {
        std::string marker;
        int signal = 0;
    };
    std::optional<SignalOnMarker> signal_on_stderr;
};

struct ProcessResult {
    std::string out;  // empty unless stdout_target is Pipe
    std::string err;
    /// The exit status, or 128 + the signal number when a signal ended it,
    /// or -1 when the program could not be started.
    int status = -1;
    double seconds = 0;
    bool timed_out = false;
};

/// Starts the program, collects standard output and error, and waits for it
/// to end. A program still running after 30 seconds is killed.
ProcessResult run_process(const ProcessRequest& request);

/// The id of this process, for unique temporary names.
int process_id();

/// The full path of a program found in PATH, or nothing.
std::optional<std::string> find_program(const std::string& name);

}  // namespace orrin::e2e
