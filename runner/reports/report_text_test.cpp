#include "runner/reports/report_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>

namespace orrin {
namespace {

using namespace std::chrono_literals;

TestResult no_op() { return {}; }
TestResult bench_no_op(BenchTimer&) { return {}; }

TestDescriptor named(std::string name) {
    TestDescriptor desc;
    desc.name = std::move(name);
    return desc;
}
TestEntry test_entry(std::string name) { return {named(std::move(name)), &no_op}; }
TestEntry bench_entry(std::string name) { return {named(std::move(name)), &bench_no_op}; }

template <class Change>
TestDescriptor changed(Change change) {
    TestDescriptor desc = named("a");
    change(desc);
    return desc;
}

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

TEST(PadTestName, FillsOnlyMarkedShorterNames) {
    struct Row {
        std::string_view name;
        bool right_filled;
        std::uint64_t width;
        std::string_view expected;
    };
    const Row rows[] = {
        {"a::b", true, 8, "a::b    "},
        {"a::b", false, 8, "a::b"},
        {"a::bcdefgh", true, 8, "a::bcdefgh"},
        {"a::bcdef", true, 8, "a::bcdef"},
        {"", true, 2, "  "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pad_test_name(row.name, row.right_filled, row.width), row.expected);
    }
}

TEST(ColumnWidth, IsTheLongestBenchmarkNameWithTheLaterEntryWinningTies) {
    struct Row {
        std::string_view label;
        std::vector<TestEntry> registry;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {"empty", {}, 0},
        {"no benchmark: last name", {test_entry("longest::name"), test_entry("a")}, 1},
        {"longest benchmark", {bench_entry("b::xx"), test_entry("very::long::test"), bench_entry("b::x")}, 5},
        {"tie goes to the later entry, a test after it has key 0",
         {bench_entry("abc"), bench_entry("xyz"), test_entry("t")},
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(column_width(row.registry), row.expected);
    }
}

TEST(NamePadding, RightFillsBenchmarksOnlyWhenTheyRunAsBenchmarks) {
    const std::vector<TestEntry> registry = {bench_entry("b::x"), bench_entry("b::long"), test_entry("t")};
    const NamePadding bench = NamePadding::for_run(registry, true);
    EXPECT_EQ(bench.pad(registry[0].desc), "b::x   ");
    EXPECT_EQ(bench.pad(registry[2].desc), "t");
    const NamePadding tests = NamePadding::for_run(registry, false);
    EXPECT_EQ(tests.pad(registry[0].desc), "b::x");
}

TEST(TestLine, ShowsTheModeLabel) {
    struct Row {
        std::string_view label;
        TestDescriptor desc;
        std::string_view expected;
    };
    const Row rows[] = {
        {"plain", named("a"), "test a ... "},
        {"should panic", changed([](TestDescriptor& d) { d.should_panic = ShouldPanicMode::yes(); }),
         "test a - should panic ... "},
        {"should panic with text",
         changed([](TestDescriptor& d) { d.should_panic = ShouldPanicMode::yes_with_message("x"); }),
         "test a - should panic ... "},
        {"ignored should panic has no label", changed([](TestDescriptor& d) {
             d.ignore = true;
             d.should_panic = ShouldPanicMode::yes();
         }),
         "test a ... "},
        {"compile fail", changed([](TestDescriptor& d) {
             d.compile_fail = true;
             d.no_run = true;
         }),
         "test a - compile fail ... "},
        {"no run", changed([](TestDescriptor& d) { d.no_run = true; }), "test a - compile ... "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(test_line(row.desc, row.desc.name), row.expected);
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
