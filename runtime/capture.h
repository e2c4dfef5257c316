#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "append_only_bytes.h"

namespace orrin {

/// A test's captured output: bytes appended under a lock by the test's thread
/// and the threads it starts.
class CaptureBuffer {
public:
    void append(std::string_view bytes);
    /// A copy of everything appended so far.
    std::string contents() const;
    /// The same, except for a process that is ending: nothing when the calling
    /// thread itself stopped while appending (it would wait on its own lock).
    std::optional<std::string> contents_unless_held_by_caller() const;
    /// The bytes appended so far, readable without the lock (and from a signal
    /// handler) through AppendOnlyBytes::Reader.
    const AppendOnlyBytes& committed_bytes() const { return bytes_; }

private:
    mutable std::mutex mutex_;
    std::atomic<std::thread::id> appending_thread_{};
    AppendOnlyBytes bytes_;
};

using CaptureTarget = std::shared_ptr<CaptureBuffer>;

/// The calling thread's capture target (null when it has none).
CaptureTarget capture_target();
/// The calling thread's capture target as a plain pointer; safe to call from a
/// signal handler.
const CaptureBuffer* capture_target_in_signal_handler() noexcept;
/// Sets (or, with null, clears) the calling thread's capture target.
void set_capture_target(CaptureTarget target);

/// When on, threads started with start_thread() inherit their starter's target.
void set_capture_inheritance(bool enabled);
bool capture_inheritance();

/// Standard-output and standard-error print operations. They append to the
/// calling thread's capture target when it has one and otherwise write through
/// to file descriptor 1 or 2 (after flushing std::cout and std::cerr, so that
/// the order of earlier stream output is kept). Write failures are ignored.
/// std::cout, std::cerr and std::clog are routed the same way once
/// install_stream_routing() has run.
///
/// Not captured: C stdio (printf, puts, fputs to stdout), direct writes to
/// file descriptors 1 and 2, and output of child processes.
void print(std::string_view text);
void eprint(std::string_view text);

/// Routes std::cout, std::cerr and std::clog through the capture target of the
/// writing thread: each write is appended to that target when the thread has
/// one, and otherwise written through at once to file descriptor 1 (std::cout)
/// or 2, like print() and eprint(). Safe for several threads writing at once.
/// Idempotent; the program entry calls it once.
void install_stream_routing();

}  // namespace orrin
