/*
 * Checks the console texts byte for byte, mostly through tables of labelled rows run in a loop.
 * Small helpers make descriptors and entries whose bodies do nothing, since these texts depend on
 * a test's name, flags and kind and no body is run.
 */
#include "runner/reports/console_text.h"

#include "runner/test.h"

#include "runner/execution/bench_timer.h"

namespace reports::console_text {

using namespace orrin;

namespace {

TestResult no_op() { return {}; }
// The BenchTimer parameter is what sets this body apart from no_op, and so makes an entry count as
// a benchmark in the width and padding tests.
TestResult bench_no_op(BenchTimer&) { return {}; }

TestDescriptor named(std::string name) {
    TestDescriptor desc;
    desc.name = std::move(name);
    return desc;
}
TestEntry test_entry(std::string name) { return {named(std::move(name)), &no_op}; }
TestEntry bench_entry(std::string name) { return {named(std::move(name)), &bench_no_op}; }

// Starts from a fresh descriptor named "a" and lets the callable alter it in place, so a table row
// can set its flags within one expression.
template <class Change>
TestDescriptor changed(Change change) {
    TestDescriptor desc = named("a");
    change(desc);
    return desc;
}

}  // namespace

ORRIN_TEST(pad_test_name_fills_only_marked_shorter_names) {
    struct Row {
        std::string_view name;
        bool right_filled;
        std::uint64_t width;
        std::string_view expected;
    };
    // The rows cover both sides of the limit: 4 bytes in a column of 8 gain four spaces, while
    // names of exactly 8 and of 10 bytes stay as they are. An empty name becomes nothing but
    // spaces.
    const Row rows[] = {
        {"a::b", true, 8, "a::b    "},
        {"a::b", false, 8, "a::b"},
        {"a::bcdefgh", true, 8, "a::bcdefgh"},
        {"a::bcdef", true, 8, "a::bcdef"},
        {"", true, 2, "  "},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.name);
        expect_eq(pad_test_name(row.name, row.right_filled, row.width), row.expected);
    }
    return {};
}

ORRIN_TEST(column_width_is_the_longest_benchmark_name_with_the_later_entry_winning_ties) {
    struct Row {
        std::string_view label;
        std::vector<TestEntry> registry;
        std::uint64_t expected;
    };
    // In the third row the 16-byte test name has key 0, so the 5 bytes of "b::xx" decide. In the
    // last row the closing test's key 0 is below 3 and cannot displace the benchmark before it.
    const Row rows[] = {
        {"empty", {}, 0},
        {"no benchmark: last name", {test_entry("longest::name"), test_entry("a")}, 1},
        {"longest benchmark", {bench_entry("b::xx"), test_entry("very::long::test"), bench_entry("b::x")}, 5},
        {"tie goes to the later entry, a test after it has key 0",
         {bench_entry("abc"), bench_entry("xyz"), test_entry("t")},
         3},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.label);
        expect_eq(column_width(row.registry), row.expected);
    }
    return {};
}

ORRIN_TEST(name_padding_right_fills_benchmarks_only_when_they_run_as_benchmarks) {
    const std::vector<TestEntry> registry = {bench_entry("b::x"), bench_entry("b::long"), test_entry("t")};
    const NamePadding bench = NamePadding::for_run(registry, true);
    // "b::long" sets the width to 7, so the 4-byte name gets three spaces. The plain test below is
    // not in the set and gets none.
    expect_eq(bench.pad(registry[0].desc), "b::x   ");
    expect_eq(bench.pad(registry[2].desc), "t");
    // The same registry gives the same width, but no name is marked, so even a benchmark comes out
    // bare.
    const NamePadding tests = NamePadding::for_run(registry, false);
    expect_eq(tests.pad(registry[0].desc), "b::x");
    return {};
}

ORRIN_TEST(repeats_text_lists_each_repeated_test_with_its_passes_or_nothing) {
    // No repeats must give an empty string rather than a heading with nothing under it.
    expect_eq(repeats_text({}), "");
    expect_eq(repeats_text({{"a::b", 998, 1000}, {"c", 0, 1}}),
              "\nrepeats:\n    a::b: 998 of 1000 passed\n    c: 0 of 1 passed\n");
    return {};
}

ORRIN_TEST(test_line_shows_the_mode_label) {
    struct Row {
        std::string_view label;
        TestDescriptor desc;
        std::string_view expected;
    };
    // Two rows set more than one flag to fix the precedence: ignore suppresses the panic label,
    // and compile_fail wins over no_run. A panic mode with an expected message shows the same
    // label as one without.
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
        auto _ = orrin::context(row.label);
        // The name goes in unpadded, so the expected lines have a single space before the dash or
        // the dots.
        expect_eq(test_line(row.desc, row.desc.name), row.expected);
    }
    return {};
}

}  // namespace reports::console_text
