/*
 * Turns numbers and durations into the text that reports print. A double passes through sanitise
 * before its digits are made, so the formatting steps only meet finite values of 0 or more.
 * Durations become seconds in duration_seconds and go on to fixed or shortest_decimal. No state is
 * kept between calls, and std::to_chars writes the digits without regard to the locale.
 */
#include "runner/reports/report_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orrin {
namespace {

/// Negative, NaN and infinite inputs make no sense for times and counts; they
/// are treated as 0 rather than producing "nan" or "-inf" in a report.
double sanitise(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

/// The value truncated to an unsigned integer, saturating instead of overflowing.
std::uint64_t truncate_to_unsigned(double value) {
    // The largest std::uint64_t has no exact double, while 2^64 has one. Casting a double at or
    // above it would be undefined behaviour, so such values must be caught first.
    constexpr double limit = 18446744073709551616.0;  // 2^64
    if (value >= limit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::string fixed(double value, int decimals) {
    // The largest finite double has 309 digits before the point, so 400 characters also hold the
    // point and the two or three decimals asked for here.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

std::string zero_filled(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

// Groups are split off from the top: 1234567.891 gives "1,", leaves 234567.891, gives "234,", and
// leaves 567.891 for the final "567.89". Nothing is split above 10^9, so 1234567890123 begins with
// "1234,".
std::string format_thousands(double n) {
    n = sanitise(n);
    std::string text;
    bool started = false;
    for (const int power : {9, 6, 3, 0}) {
        const double base = std::pow(10.0, power);
        // The last group is written even for 0, which gives "0.00". Once a group is out, zero
        // groups must follow too: 1000000 needs its "000,".
        if (power == 0 || started || n / base >= 1.0) {
            if (power == 0) {
                // Six characters are three digits, the point and two decimals, so the 5.5 left
                // over from 1005.5 becomes "005.50".
                text += started ? zero_filled(fixed(n, 2), 6) : fixed(n, 2);
            } else {
                const std::uint64_t group = truncate_to_unsigned(n) / static_cast<std::uint64_t>(base);
                text += started ? zero_filled(decimal(group), 3) : decimal(group);
                text += ',';
            }
            started = true;
        }
        n = std::fmod(n, base);
    }
    return text;
}

std::string format_bench_summary(const BenchSamples& samples, std::uint64_t mib_per_second) {
    std::string median = format_thousands(samples.median);
    if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
    std::string text = median + " ns/iter (+/- " + format_thousands(samples.spread()) + ")";
    if (mib_per_second != 0) text += " = " + decimal(mib_per_second) + " MB/s";
    return text;
}

// Whole seconds and the remainder are converted separately, because a double holds integers
// exactly only up to 2^53 and a larger nanosecond count could be rounded before the division.
double duration_seconds(Duration time) {
    const auto count = time.count();
    return static_cast<double>(count / 1'000'000'000) + static_cast<double>(count % 1'000'000'000) / 1e9;
}

std::string format_test_time(Duration time) { return fixed(sanitise(duration_seconds(time)), 3) + "s"; }

std::string format_run_time(Duration time) { return fixed(sanitise(duration_seconds(time)), 2) + "s"; }

std::string shortest_decimal(double value) {
    value = sanitise(value);
    // The shortest round-trip digits come from the scientific form; they are
    // then placed around the decimal point. (The fixed form would print every
    // digit of a large number's exact binary value instead of zeros.)
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') digits += c;
    }
    const std::string_view exponent_text = scientific.substr(e + 1);
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus sign, so the "+" of "e+06" has to be
    // skipped.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // The decimal point goes after `point` digits.
    const long point = static_cast<long>(exponent) + 1;
    const long count = static_cast<long>(digits.size());
    // The digits all lie before the point: 1e21 has the digits "1" and point 22, so 21 zeros
    // follow.
    if (point >= count) return digits + std::string(static_cast<std::size_t>(point - count), '0');
    // 0.013 arrives as "1.3e-02", with digits "13" and point -1, so one zero goes between "0." and
    // "13".
    if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    return digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

std::string format_duration_shortest(Duration time) { return shortest_decimal(duration_seconds(time)); }

std::string decimal(std::uint64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string flaky_text(const Passed& passed) {
    return "(flaky: passed on attempt " + decimal(passed.attempt) + " of " + decimal(passed.attempts) + ")";
}

}  // namespace orrin
