#include "runner/reports/console_text.h"

#include <gtest/gtest.h>

#include "runner/execution/bench_timer.h"

namespace orrin {
namespace {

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

}  // namespace
}  // namespace orrin
