#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A worker: the running executable started again, with pipes to it (the
// requests it reads, the results it writes, a doorbell it rings). Only what a
// supervisor of test workers needs from the system: start, poll, read, end, wait.

namespace orrin {

struct WorkerProcess {
    int pid = -1;
    /// The supervisor's ends: it writes requests to one and reads results from the other.
    int requests_fd = -1;
    int results_fd = -1;
    /// Readable when the worker rang (ring_doorbell) or is gone: results read
    /// at leisure need not wait for the next look when something is urgent.
    int doorbell_fd = -1;
};

/// Starts /proc/self/exe with `arguments` (the program name first) and the
/// process's environment plus `marker_name`, whose value names the worker's
/// three descriptors ("READ,WRITE,DOORBELL"; see worker_descriptors). The new process
/// gets no other descriptor of the supervisor's pipes, and a fork of the
/// (possibly multi-threaded) caller never runs any code of its own.
std::expected<WorkerProcess, std::error_code> start_worker_process(const std::vector<std::string>& arguments,
                                                                   std::string_view marker_name,
                                                                   std::string_view marker_prefix = {});

/// The worker's three descriptors read back from the marker's value.
struct WorkerDescriptors {
    int requests_fd = -1;
    int results_fd = -1;
    int doorbell_fd = -1;
};
std::optional<WorkerDescriptors> worker_descriptors(std::string_view marker_value);

/// A forked child with a pipe from it to its parent: in the child `pid` is 0
/// and `fd` the write end; in the parent, the child's id and the read end.
/// Only for a single-threaded caller (a fork server).
struct ForkedChild {
    int pid = -1;
    int fd = -1;
};
std::expected<ForkedChild, std::error_code> fork_with_pipe();

/// Waits until at least one of `fds` can be read (or is at its end), at most
/// `timeout_ms` milliseconds (-1: no limit); marks each that can in `ready`.
void wait_any_readable(const std::vector<int>& fds, std::vector<bool>& ready, int timeout_ms);

/// The worker ends with its supervisor: a supervisor killed outright leaves no worker behind.
void end_with_parent_process();

/// Waits until `fd` can be read (or is at its end) for at most `timeout_ms`
/// milliseconds (-1: no limit); whether it can.
bool wait_readable(int fd, int timeout_ms);

/// Reads what is there (at most `size` bytes); 0 at the end, -1 on an error.
std::int64_t read_some(int fd, char* data, std::size_t size);

/// Reads exactly `size` bytes; false at the end or on an error.
bool read_exactly(int fd, char* data, std::size_t size);

/// How a process ended.
struct ProcessEnd {
    bool signalled = false;
    /// The exit status, or the signal's number.
    int number = 0;
};

/// "exited with status N" or "killed by signal N (DESCRIPTION)".
std::string describe_process_end(const ProcessEnd& end);

/// Makes the supervisor's doorbell readable; never waits (a doorbell that is
/// full has rung already).
void ring_doorbell(int fd);

/// Waits until the doorbell rings or its worker is gone, at most `timeout_ms`
/// milliseconds, and empties it. False once the worker's end is closed (the
/// worker is gone): the doorbell is of no use any more.
bool wait_for_doorbell(int fd, int timeout_ms);

/// Sends SIGKILL (a process that is already gone is no error).
void kill_process(int pid);

/// Waits for the process to end and collects it.
ProcessEnd wait_for_process(int pid);

void close_descriptor(int fd);

/// Sets close-on-exec: processes a test starts never hold the worker's pipes open.
void keep_from_child_processes(int fd);

}  // namespace orrin
