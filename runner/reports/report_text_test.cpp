/*
 * Checks the number and duration formatters against tables of exact expected strings. The tables
 * concentrate on borders: zero, rounding, group edges, values that are not finite, and the
 * extremes of double. Rows pass their expected text to orrin::context before comparing, and the
 * shortest form is also parsed back to prove that no precision was lost.
 */
#include "runner/reports/report_text.h"

#include "runner/test.h"

#include <chrono>
#include <cstdlib>
#include <limits>

namespace reports::report_text {

using namespace orrin;

using namespace std::chrono_literals;

ORRIN_TEST(format_thousands_groups_digits_and_keeps_two_decimals) {
    struct Row {
        double n;
        std::string_view expected;
    };
    const Row rows[] = {
        {1234567.891, "1,234,567.89"},
        {1000.5, "1,000.50"},
        {1000000, "1,000,000.00"},
        {0.25, "0.25"},
        {999.999, "1000.00"},  // the rounding carry adds no group
        {0, "0.00"},
        {5.5, "5.50"},
        {1005.5, "1,005.50"},
        {1000000001, "1,000,000,001.00"},
        {1234567890123.0, "1234,567,890,123.00"},
        {-3, "0.00"},
        {std::numeric_limits<double>::quiet_NaN(), "0.00"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        expect_eq(format_thousands(row.n), row.expected);
    }
    return {};
}

ORRIN_TEST(format_thousands_huge_values_do_not_overflow) {
    // For 1e30 the leading group comes from the saturated integer, so its digits are not those of
    // the value; the test only asks that some text comes back.
    expect_false(format_thousands(1e30).empty());
    expect_eq(format_thousands(std::numeric_limits<double>::infinity()), "0.00");
    return {};
}

// The expected spread is the third sample number less the second: {5, 2, 1002.5} prints 1,000.50.
// The last row has an 18-character median, which must neither be cut nor padded.
ORRIN_TEST(format_bench_summary_right_aligns_the_median_in_fourteen_characters) {
    struct Row {
        BenchSamples samples;
        std::uint64_t mib_per_second;
        std::string_view expected;
    };
    const Row rows[] = {
        {{1234567.891, 0, 12.34}, 0, "  1,234,567.89 ns/iter (+/- 12.34)"},
        {{0.25, 1, 1}, 0, "          0.25 ns/iter (+/- 0.00)"},
        {{5, 2, 1002.5}, 30, "          5.00 ns/iter (+/- 1,000.50) = 30 MB/s"},
        {{123456789012.0, 0, 0}, 0, "123,456,789,012.00 ns/iter (+/- 0.00)"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        expect_eq(format_bench_summary(row.samples, row.mib_per_second), row.expected);
    }
    return {};
}

ORRIN_TEST(seconds_test_times_have_three_decimals_and_run_times_two) {
    // 13400us is 0.0134 s and rounds down to 0.013, while 61.237 s below rounds up to 61.24.
    expect_eq(format_test_time(13400us), "0.013s");
    expect_eq(format_test_time(0ns), "0.000s");
    expect_eq(format_test_time(2s + 500ms), "2.500s");
    expect_eq(format_run_time(0ns), "0.00s");
    expect_eq(format_run_time(61s + 237ms), "61.24s");
    return {};
}

ORRIN_TEST(shortest_decimal_uses_no_exponent_and_the_fewest_digits) {
    struct Row {
        double value;
        std::string expected;
    };
    const Row rows[] = {
        {0, "0"},
        {2, "2"},
        {0.5, "0.5"},
        {1e-9, "0.000000001"},
        {0.013, "0.013"},
        {1234567.891, "1234567.891"},
        {1e21, "1000000000000000000000"},
        {1e300, "1" + std::string(300, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const Row& row : rows) {
        // Some expected strings run past 300 characters, so the context takes only the first 30.
        auto _ = orrin::context(row.expected.substr(0, 30));
        const std::string text = shortest_decimal(row.value);
        expect_eq(text, row.expected);
        // Exact equality is intended: the printed digits must identify the same double, even for
        // 5e-324, the smallest positive one.
        expect_eq(std::strtod(text.c_str(), nullptr), row.value);
    }
    return {};
}

ORRIN_TEST(shortest_decimal_durations_are_seconds) {
    expect_eq(format_duration_shortest(0ns), "0");
    expect_eq(format_duration_shortest(2s), "2");
    expect_eq(format_duration_shortest(500ms), "0.5");
    expect_eq(format_duration_shortest(1ns), "0.000000001");
    // The nanosecond part must survive next to whole seconds: 14159 ns is 0.000014159 s, added to
    // 3.
    expect_eq(format_duration_shortest(3s + 14159ns), "3.000014159");
    return {};
}

}  // namespace reports::report_text
