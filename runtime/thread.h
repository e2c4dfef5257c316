#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace orrin {

/// The calling thread's full name: the name it was started with, "main" for
/// the initial thread once start_program() has named it, "<unnamed>" for any
/// thread without a name.
const std::string& current_thread_name();
/// Names the calling thread (kept in full; the OS copy is cut to 15 bytes).
void set_current_thread_name(std::string name);
/// The operating system's numeric id of the calling thread (gettid);
/// async-signal-safe.
std::uint64_t current_os_thread_id();

/// A thread's name as the operating system keeps it: at most 15 bytes.
struct OsThreadName {
    char bytes[16] = {};
    std::size_t size = 0;
    std::string_view view() const { return {bytes, size}; }
};
/// The calling thread's name as the operating system keeps it (empty when it
/// cannot be read), read without allocating: async-signal-safe, unlike
/// current_thread_name().
OsThreadName current_os_thread_name();

struct ThreadOptions {
    std::string name;
    /// Stack size in bytes; 0 means the platform default.
    std::size_t stack_size = 0;
    /// Run on a stack of the runtime's own (stack_size must be set), which
    /// join() keeps for the next thread started so. The C library releases the
    /// stack of every ended thread with an madvise, which interrupts every
    /// processor the process runs on; a kept stack is handed over as it is.
    /// A detached thread's stack stays mapped until the process ends.
    bool reuse_stack = false;
};

/// A started thread. join() waits for it and tells whether its body ended by
/// a stop (or any other escaping exception) rather than by returning.
class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept;
    JoinHandle& operator=(JoinHandle&&) noexcept;
    ~JoinHandle();  // detaches a thread that was never joined

    bool joinable() const;
    /// Returns true when the thread's body ended by a stop.
    bool join();
    /// Lets the thread run on unobserved.
    void detach();

    struct State;

private:
    friend std::expected<JoinHandle, std::error_code> start_thread(ThreadOptions, std::function<void()>);
    explicit JoinHandle(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

/// Starts a named thread with the given stack size (raised to the platform's
/// minimum when smaller). The new thread inherits the starter's capture target
/// while capture inheritance is on (a bare std::thread does not). A Stop or any
/// other exception escaping the body is caught at the thread's boundary and
/// makes join() return true; an exception that was not reported as a stop when
/// raised gets a stop-shaped report there. Fails with the OS error (system
/// category); std::errc::resource_unavailable_try_again (EAGAIN) is the
/// would-block condition.
std::expected<JoinHandle, std::error_code> start_thread(ThreadOptions options, std::function<void()> body);

/// Rewraps every body given to start_thread, called on the starting thread:
/// carries the starter's per-test state (its failed checks' record) over to
/// the started thread. One per process; nullptr removes it.
using ThreadBodyWrapper = std::function<void()> (*)(std::function<void()> body);
void set_thread_body_wrapper(ThreadBodyWrapper wrapper);

namespace detail {
/// Test seam: while set to a non-zero errno value, every start_thread() fails
/// with that error without starting a thread. 0 restores normal starts.
void fail_thread_starts_with(int error_number);
}  // namespace detail

}  // namespace orrin
