#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

// Running another program to its end: start it with the given arguments and
// environment, collect what it writes on standard output and error, wait for
// it, and tell how it ended. The child starts in a fresh process image
// (posix_spawn), never as a copy of the calling process: a copy of a
// multi-threaded process could run into locks that other threads held.

namespace orrin {

struct ChildRequest {
    /// A path to the executable (not looked up in PATH).
    std::string executable;
    /// The whole argument vector, the program name first.
    std::vector<std::string> arguments;
    /// The whole environment, entries "NAME=value".
    std::vector<std::string> environment;
};

/// The child ended by calling exit (or returning from main) with this status.
struct ExitedWith {
    int status = 0;
    friend bool operator==(const ExitedWith&, const ExitedWith&) = default;
};
/// The child was ended by this signal.
struct KilledBy {
    int signal = 0;
    friend bool operator==(const KilledBy&, const KilledBy&) = default;
};
using ChildEnd = std::variant<ExitedWith, KilledBy>;

struct ChildResult {
    ChildEnd end;
    std::string out;
    std::string err;
};

/// Starts the child with standard input from /dev/null and standard output
/// and error on pipes, reads both until the child closes them (however much it
/// writes), then waits for it. The calling thread blocks meanwhile; other
/// threads run on. The child starts with an empty signal mask and the default
/// action for a broken pipe. Fails with the system's error when the child
/// cannot be started.
std::expected<ChildResult, std::error_code> run_child_process(const ChildRequest& request);

/// The path under which the running executable can start itself again.
std::string own_executable_path();

/// The calling process's environment, entries "NAME=value".
std::vector<std::string> own_environment();

/// "SIGABRT, Aborted" for a signal number; "signal N" for an unknown one.
std::string describe_signal(int signal);

/// Asks the system to kill the calling process when the thread that started
/// it ends: a child whose parent is gone has nobody to report to.
void end_with_parent();

}  // namespace orrin
