#pragma once

// Numbers and durations as every format writes them (console, JSON, JUnit and
// the log file). Lines built from tests and counts belong to the format that
// writes them (console_text.h for the console reports).

#include <cstdint>
#include <string>

#include "../records/run_records.h"

namespace orrin {

/// n with "," between groups of three digits and two decimals, for example
/// 1234567.891 as "1,234,567.89". Negative and non-finite values count as 0.
std::string format_thousands(double n);

/// "{median:>14} ns/iter (+/- {spread})", then " = {} MB/s" when the throughput is not 0.
std::string format_bench_summary(const BenchSamples& samples, std::uint64_t mib_per_second);

/// Whole seconds plus nanoseconds / 10^9, as a double.
double duration_seconds(Duration time);
/// The time in seconds with three decimals and "s": "0.013s".
std::string format_test_time(Duration time);
/// The time in seconds with two decimals and "s": "0.00s".
std::string format_run_time(Duration time);

/// The fewest decimal digits that read back as the same double, never with an
/// exponent; a whole number has no decimal point ("0", "2", "0.5", "1e300" as
/// a 1 and 300 zeros). Negative and non-finite values count as 0.
std::string shortest_decimal(double value);
/// A duration in seconds, in the shortest decimal form.
std::string format_duration_shortest(Duration time);

/// "(flaky: passed on attempt A of N)", the mark of a pass after failed attempts.
std::string flaky_text(const Passed& passed);

/// The number in decimal.
std::string decimal(std::uint64_t value);

}  // namespace orrin
