#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../execution/run_records.h"
#include "../../runtime/test_entry.h"

namespace orrin {

/// The width to which right-filled names are extended: the byte length of the
/// longest benchmark name in the registry (the later entry wins ties; an entry
/// that is not a benchmark counts as 0). An empty registry gives 0.
std::uint64_t column_width(const std::vector<TestEntry>& registry);

/// Which names are right-filled, and to what width. Only benchmark functions
/// that run as benchmarks (with --bench) are right-filled.
class NamePadding {
public:
    NamePadding() = default;
    NamePadding(std::uint64_t column_width, std::set<std::string> right_filled_names);
    /// From the registry: its column width, and its benchmark names when
    /// benchmarks run as benchmarks.
    static NamePadding for_run(const std::vector<TestEntry>& registry, bool run_benchmarks);

    bool is_right_filled(const TestDescriptor& desc) const;
    /// The name, right-filled with spaces to the column width when marked.
    std::string pad(const TestDescriptor& desc) const;

private:
    std::uint64_t column_width_ = 0;
    std::set<std::string, std::less<>> right_filled_names_;
};

/// The name followed by spaces up to `column_width` bytes when `right_filled`;
/// a name that is as long or longer is unchanged.
std::string pad_test_name(std::string_view name, bool right_filled, std::uint64_t column_width);

/// "test NAME ... " or "test NAME - MODE ... " with the mode label
/// ("should panic", "compile fail", "compile").
std::string test_line(const TestDescriptor& desc, std::string_view padded_name);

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

/// The number in decimal.
std::string decimal(std::uint64_t value);

}  // namespace orrin
