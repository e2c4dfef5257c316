#include "runner/reports/report_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>

namespace orrin {
namespace {

using namespace std::chrono_literals;

TEST(FormatThousands, GroupsDigitsAndKeepsTwoDecimals) {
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
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_thousands(row.n), row.expected);
    }
}

TEST(FormatThousands, HugeValuesDoNotOverflow) {
    EXPECT_FALSE(format_thousands(1e30).empty());
    EXPECT_EQ(format_thousands(std::numeric_limits<double>::infinity()), "0.00");
}

TEST(FormatBenchSummary, RightAlignsTheMedianInFourteenCharacters) {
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
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(format_bench_summary(row.samples, row.mib_per_second), row.expected);
    }
}

TEST(Seconds, TestTimesHaveThreeDecimalsAndRunTimesTwo) {
    EXPECT_EQ(format_test_time(13400us), "0.013s");
    EXPECT_EQ(format_test_time(0ns), "0.000s");
    EXPECT_EQ(format_test_time(2s + 500ms), "2.500s");
    EXPECT_EQ(format_run_time(0ns), "0.00s");
    EXPECT_EQ(format_run_time(61s + 237ms), "61.24s");
}

TEST(ShortestDecimal, UsesNoExponentAndTheFewestDigits) {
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
        SCOPED_TRACE(row.expected.substr(0, 30));
        const std::string text = shortest_decimal(row.value);
        EXPECT_EQ(text, row.expected);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), row.value);
    }
}

TEST(ShortestDecimal, DurationsAreSeconds) {
    EXPECT_EQ(format_duration_shortest(0ns), "0");
    EXPECT_EQ(format_duration_shortest(2s), "2");
    EXPECT_EQ(format_duration_shortest(500ms), "0.5");
    EXPECT_EQ(format_duration_shortest(1ns), "0.000000001");
    EXPECT_EQ(format_duration_shortest(3s + 14159ns), "3.000014159");
}

}  // namespace
}  // namespace orrin
