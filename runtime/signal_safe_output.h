#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orrin {

/// Output for code that may run in a signal handler or while the process is
/// dying: bytes gather in a fixed buffer on the stack and go out with write(2),
/// retried after interruptions and partial writes. Nothing allocates or locks;
/// write errors are ignored (there is no one left to tell).
class SignalSafeOutput {
public:
    explicit SignalSafeOutput(int fd) : fd_(fd) {}
    ~SignalSafeOutput() { flush(); }
    SignalSafeOutput(const SignalSafeOutput&) = delete;
    SignalSafeOutput& operator=(const SignalSafeOutput&) = delete;

    SignalSafeOutput& text(std::string_view bytes);
    SignalSafeOutput& byte(char c);
    SignalSafeOutput& number(std::uint64_t value);
    /// Nanoseconds as seconds in plain decimal, without trailing zeros:
    /// 1500000000 as "1.5", 2000000000 as "2".
    SignalSafeOutput& seconds(std::uint64_t nanoseconds);
    void flush();

private:
    static constexpr std::size_t capacity = 2048;
    int fd_;
    std::size_t used_ = 0;
    char buffer_[capacity];
};

/// Writes every byte to `fd` with write(2), retrying after EINTR and partial
/// writes; async-signal-safe. Gives up on any other error.
void write_all_signal_safe(int fd, std::string_view bytes) noexcept;

/// Nanoseconds on the monotonic clock; async-signal-safe.
std::uint64_t monotonic_nanoseconds() noexcept;

/// Sleeps; async-signal-safe.
void sleep_nanoseconds(std::uint64_t nanoseconds) noexcept;

}  // namespace orrin
