/*
 * Gathers bytes in a fixed buffer and sends them out with write(2), beside a monotonic clock
 * reading and a sleep. byte(), number() and seconds() all end in text(), which fills the buffer
 * and flushes it when full; flush() hands the gathered bytes to write_all_signal_safe().
 */
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/decimal_digits.h"
#include "runtime/signal_safe_output.h"

namespace orrin {

void write_all_signal_safe(int fd, std::string_view bytes) noexcept {
    // A signal handler may have interrupted code that is about to read errno, so its value is put
    // back at the end.
    const int saved_errno = errno;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    errno = saved_errno;
}

SignalSafeOutput& SignalSafeOutput::text(std::string_view bytes) {
    while (!bytes.empty()) {
        // Long text goes out in pieces: 5000 bytes into an empty buffer flush twice at 2048 and
        // leave 904 waiting.
        if (used_ == capacity) flush();
        const std::size_t room = std::min(bytes.size(), capacity - used_);
        for (std::size_t i = 0; i < room; ++i) buffer_[used_ + i] = bytes[i];
        used_ += room;
        bytes.remove_prefix(room);
    }
    return *this;
}

SignalSafeOutput& SignalSafeOutput::byte(char c) { return text(std::string_view(&c, 1)); }

SignalSafeOutput& SignalSafeOutput::number(std::uint64_t value) { return text(DecimalDigits(value).view()); }

SignalSafeOutput& SignalSafeOutput::seconds(std::uint64_t nanoseconds) {
    number(nanoseconds / 1'000'000'000);
    std::uint64_t fraction = nanoseconds % 1'000'000'000;
    if (fraction == 0) return *this;
    char digits[9];
    // Filling from the right keeps leading zeros: 1050000000 gives the digits "050000000", trimmed
    // below to "05", so the text is "1.05".
    for (int i = 8; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    // The fraction is not zero here, so a nonzero digit stops the trimming before the length
    // reaches 0.
    std::size_t length = 9;
    while (digits[length - 1] == '0') --length;
    return byte('.').text(std::string_view(digits, length));
}

void SignalSafeOutput::flush() {
    write_all_signal_safe(fd_, std::string_view(buffer_, used_));
    used_ = 0;
}

std::uint64_t monotonic_nanoseconds() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(now.tv_nsec);
}

void sleep_nanoseconds(std::uint64_t nanoseconds) noexcept {
    timespec wait{static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
    // nanosleep stores the unslept time back in `wait`, so an interrupted sleep goes on with the
    // remainder only.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace orrin
