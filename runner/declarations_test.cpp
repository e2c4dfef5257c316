// Fixture tests, table tests and explicitly named tests as the registry sees
// them, declared here and run by calling their registered bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/test.h"
#include "runtime/capture.h"

namespace decl {

// The order in which set-ups, bodies and tear-downs ran. The declared tests append to it; a gtest
// case that reads it clears it first, since it is shared by the whole process.
std::vector<std::string> events;

struct Recorder {
    Recorder() { events.push_back("set-up"); }
    ~Recorder() {
        events.push_back("tear-down");
        // Meant to fail: with the set-up, the body and the tear-down recorded, the size is 3. It
        // runs while the body's own failed assertion is unwinding the stack, where an exception
        // leaving the destructor would end the process.
        orrin::assert_eq(events.size(), 0u, "checked in tear-down");
    }
    int value = 5;
};

// Fails an assertion in the constructor, so there is never a complete fixture for a body to run
// on.
struct BrokenSetUp {
    BrokenSetUp() { orrin::assert_eq(1, 2, "set-up check"); }
};

// Fails set-up with an ordinary exception rather than an assertion, which is reported in different
// words.
struct ThrowingSetUp {
    ThrowingSetUp() { throw std::runtime_error("no disk"); }
};

// Must stay directly above the declaration: the line of the macro is computed from this one, and
// anything put between them breaks the check of start_line. The body stops at its assertion, 5
// against 6, so its last event is never recorded.
constexpr unsigned fixture_line = __LINE__ + 1;
ORRIN_FIXTURE_TEST(fixture_body_fails, Recorder, orrin::kind(orrin::TestKind::Integration)) {
    events.push_back("body sees " + std::to_string(value));
    orrin::assert_eq(value, 6);
    events.push_back("not reached");
    return {};
}

ORRIN_FIXTURE_TEST(fixture_set_up_fails, BrokenSetUp) {
    events.push_back("body ran");
    return {};
}

ORRIN_FIXTURE_TEST(fixture_set_up_throws, ThrowingSetUp) {
    events.push_back("body ran");
    return {};
}

// Attributes can sit on single rows and add to those of the table. The table below is declared as
// Integration, which row `one` takes over, while row `three` replaces it with Doc.
const auto labelled = orrin::rows<int>({
    {"one", 1},
    {"two", 2, orrin::should_fail("left == right")},
    {"three", 3, orrin::ignore("slow"), orrin::kind(orrin::TestKind::Doc)},
});

// Keep this directly above the table's declaration. All rows report this same position, that of
// the table's name. Only the row with value 1 passes the body's assertion.
constexpr unsigned table_line = __LINE__ + 1;
ORRIN_TABLE_TEST(table, labelled, orrin::kind(orrin::TestKind::Integration)) {
    events.push_back("row " + std::to_string(row));
    orrin::assert_eq(row, 1);
    return {};
}

// Rows without a label are named by their index, here `0` and `1`. The second one fails the body's
// comparison with "a".
const auto unlabelled = orrin::rows<std::string>({{"a"}, {"b"}});

ORRIN_TABLE_TEST(unlabelled_table, unlabelled) {
    orrin::expect_eq(row, "a");
    return {};
}

// Keep this directly above the declaration. The name is given in full as a string, so the
// namespace adds nothing to it.
constexpr unsigned named_line = __LINE__ + 1;
ORRIN_NAMED_TEST("decl::case::named", orrin::ignore()) {
    return {};
}

// Has no declaration macro; a gtest case below registers it by a call while the program is
// running.
orrin::Result<void> registered_at_run_time() { return {}; }

}  // namespace decl

// Tables held as constant data: constexpr arrays of orrin::DataRow and of
// plain values.
namespace decldata {

// The values the row bodies of this namespace were given, in the order they ran.
std::vector<std::string> seen;

// Every member is of a literal type, which lets the rows below be a constexpr array.
struct Sample {
    int count;
    double scale;
    const char* text;
};

// The null label makes the second row fall back to its index in the whole table, so it is named
// `1`, not `0`.
constexpr orrin::DataRow<Sample> samples[] = {
    {"first", {1, 0.5, "one"}},
    {nullptr, {2, 1.5, "two"}},
    {"third row", {3, 2.5, "three"}},
};

// Keep this directly above the declaration, for the same reason as the other line constants.
constexpr unsigned data_table_line = __LINE__ + 1;
ORRIN_TABLE_TEST(data_table, samples, orrin::kind(orrin::TestKind::Integration), orrin::tags("data")) {
    seen.push_back(std::to_string(row.count) + " " + std::to_string(row.scale) + " " + row.text);
    return {};
}

// Eleven values, enough for the index labels to need two digits. The value 49 at index 7 is the
// one the body rejects.
constexpr int squares[] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100};

ORRIN_TABLE_TEST(plain_values, squares) {
    // Recorded before the assertion, so that the failing row shows up in `seen` as well.
    seen.push_back(std::to_string(row));
    orrin::assert_ne(row, 49);
    return {};
}

}  // namespace decldata

namespace orrin {
namespace {

std::vector<TestEntry> declared() {
    std::vector<TestEntry> entries = registered_tests();
    // The colons matter: they keep out the tests of `decldata`, which have their own case.
    std::erase_if(entries, [](const TestEntry& entry) { return !entry.desc.name.starts_with("decl::"); });
    return entries;
}

// The result refers into `entries`. Passing a temporary vector works only while the reference is
// used within the same full expression, as in run(entry_named(declared(), ...)). A missing name
// throws, which fails the gtest case.
const TestEntry& entry_named(const std::vector<TestEntry>& entries, const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const TestEntry& e) { return e.desc.name == name; });
    if (found == entries.end()) throw std::runtime_error("no test " + name);
    return *found;
}

/// Runs a registered body with its output captured: its result (or the stop's
/// message as the failure) and its output.
std::pair<TestResult, std::string> run(const TestEntry& entry) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    TestResult result;
    // Exceptions are caught here so that the capture target is always reset below for these tests'
    // failures, and output of later code does not land in this buffer.
    try {
        // A table row's body is a function together with its row, and has to be called with that
        // row; the other tests here are plain functions. Attributes play no part, so an ignored
        // row runs and a should_fail row shows its raw failure.
        const auto* row = std::get_if<RowFunction>(&entry.body);
        result = row != nullptr ? row->call(row->row) : std::get<TestFunction>(entry.body)();
    } catch (const std::exception& error) {
        // The prefix tells a body that was stopped by an exception from one that returned its
        // failure.
        result = std::unexpected(std::string("stopped: ") + error.what());
    }
    set_capture_target(nullptr);
    return {result, buffer->contents()};
}

TEST(DeclarationsTest, NamesSortAndCarryTheirAttributes) {
    // The static makes the registration happen once even if this case is repeated in one process.
    // It has to come before declared(), which takes its copy of the registry.
    static bool registered = (register_test<&decl::registered_at_run_time>("decl::run time", should_fail()), true);
    (void)registered;
    const std::vector<TestEntry> entries = declared();
    std::vector<std::string> names;
    for (const TestEntry& entry : entries) names.push_back(entry.desc.name);
    // Sorted by name and not by declaration or row order: `three` comes before `two`.
    EXPECT_EQ(names, (std::vector<std::string>{"decl::case::named", "decl::fixture_body_fails",
                                               "decl::fixture_set_up_fails", "decl::fixture_set_up_throws",
                                               "decl::run time", "decl::table::one", "decl::table::three",
                                               "decl::table::two", "decl::unlabelled_table::0",
                                               "decl::unlabelled_table::1"}));

    const TestDescriptor& fixture = entry_named(entries, "decl::fixture_body_fails").desc;
    EXPECT_EQ(fixture.kind, TestKind::Integration);
    EXPECT_EQ(fixture.source_path, "runner/declarations_test.cpp");
    EXPECT_EQ(fixture.start_line, decl::fixture_line);
    // Columns count from 1, and `ORRIN_FIXTURE_TEST(` is 19 characters long, so the name starts at
    // 20. The end column is the one just past the name.
    EXPECT_EQ(fixture.start_col, 20u);
    EXPECT_EQ(fixture.end_col, 20u + std::string_view("fixture_body_fails").size());

    for (const char* row : {"decl::table::one", "decl::table::two", "decl::table::three"}) {
        SCOPED_TRACE(row);
        const TestDescriptor& desc = entry_named(entries, row).desc;
        EXPECT_EQ(desc.start_line, decl::table_line);
        EXPECT_EQ(desc.start_col, 18u);
        EXPECT_EQ(desc.end_col, 23u);
    }
    EXPECT_EQ(entry_named(entries, "decl::table::one").desc.kind, TestKind::Integration);
    EXPECT_EQ(entry_named(entries, "decl::table::three").desc.kind, TestKind::Doc);
    EXPECT_TRUE(entry_named(entries, "decl::table::three").desc.ignore);
    EXPECT_EQ(entry_named(entries, "decl::table::three").desc.ignore_message, "slow");
    EXPECT_EQ(entry_named(entries, "decl::table::two").desc.should_panic.kind, ShouldPanicMode::Kind::YesWithMessage);
    EXPECT_EQ(entry_named(entries, "decl::unlabelled_table::0").desc.kind, TestKind::Unit);

    const TestDescriptor& named = entry_named(entries, "decl::case::named").desc;
    EXPECT_EQ(named.kind, TestKind::Unit);
    EXPECT_TRUE(named.ignore);
    EXPECT_EQ(named.start_line, decl::named_line);
    EXPECT_EQ(named.start_col, 18u);
    // The name was written as a string literal, so its two quotes belong to the span: 19
    // characters, from column 18 to 37.
    EXPECT_EQ(named.end_col, 18u + std::string_view("\"decl::case::named\"").size());

    const TestDescriptor& run_time = entry_named(entries, "decl::run time").desc;
    EXPECT_EQ(run_time.kind, TestKind::Unit);
    EXPECT_EQ(run_time.should_panic.kind, ShouldPanicMode::Kind::Yes);
    EXPECT_EQ(run_time.source_path, "runner/declarations_test.cpp");
    EXPECT_GT(run_time.start_line, 0u);
}

TEST(DeclarationsTest, FixtureTearsDownAfterAFailedBodyAndTearDownChecksRecord) {
    decl::events.clear();
    auto [result, output] = run(entry_named(declared(), "decl::fixture_body_fails"));
    EXPECT_EQ(decl::events, (std::vector<std::string>{"set-up", "body sees 5", "tear-down"}));
    // The result keeps the body's failure; the one from tear-down appears only in the output.
    EXPECT_EQ(result, TestResult(std::unexpected(std::string(
                          "stopped: assertion `left == right` failed\n  left: 5\n right: 6"))));
    // The tear-down's failed assertion was reported, not thrown from a destructor.
    EXPECT_NE(output.find("failed: checked in tear-down\n"
                          " check: orrin::assert_eq(events.size(), 0u, \"checked in tear-down\")\n"
                          "  left: 3\n right: 0\n"), std::string::npos) << output;
}

TEST(DeclarationsTest, FailedSetUpFailsTheTestWithItsOwnReport) {
    decl::events.clear();
    auto [stopped, output] = run(entry_named(declared(), "decl::fixture_set_up_fails"));
    // A failed assertion keeps its own message and gains a context line naming the fixture. The
    // foreign exception below has no such message, so its type and text are quoted instead.
    EXPECT_EQ(stopped, TestResult(std::unexpected(std::string("stopped: assertion `left == right` failed: set-up "
                                                              "check\n  left: 1\n right: 2\ncontext: set-up of "
                                                              "fixture BrokenSetUp"))));
    auto [thrown, thrown_output] = run(entry_named(declared(), "decl::fixture_set_up_throws"));
    EXPECT_EQ(thrown, TestResult(std::unexpected(std::string(
                          "stopped: set-up of fixture ThrowingSetUp threw std::runtime_error: \"no disk\""))));
    // Neither body ran.
    EXPECT_TRUE(decl::events.empty());
}

TEST(DeclarationsTest, EachRowRunsItsOwnValue) {
    decl::events.clear();
    const std::vector<TestEntry> entries = declared();
    EXPECT_EQ(run(entry_named(entries, "decl::table::one")).first, TestResult());
    // Row `three` is marked as ignored, but its body is called directly here and sees its own
    // value, 3.
    EXPECT_EQ(run(entry_named(entries, "decl::table::three")).first,
              TestResult(std::unexpected(std::string("stopped: assertion `left == right` failed\n  left: 3\n right: 1"))));
    EXPECT_EQ(decl::events, (std::vector<std::string>{"row 1", "row 3"}));
    EXPECT_EQ(run(entry_named(entries, "decl::unlabelled_table::0")).first, TestResult());
    // An expectation fails the row when its body ends, with the expectation's message.
    EXPECT_EQ(run(entry_named(entries, "decl::unlabelled_table::1")).first,
              TestResult(std::unexpected(std::string("assertion `left == right` failed\n  left: \"b\"\n right: \"a\""))));
}

TEST(DeclarationsTest, ConstantDataTablesRegisterEveryRowWithItsLabelAndValue) {
    std::vector<TestEntry> entries = registered_tests();
    std::erase_if(entries, [](const TestEntry& entry) { return !entry.desc.name.starts_with("decldata::"); });
    std::vector<std::string> names;
    for (const TestEntry& entry : entries) names.push_back(entry.desc.name);
    // Digits sort before letters, so the row named `1` comes ahead of `first`.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "decldata::data_table::1", "decldata::data_table::first", "decldata::data_table::third row",
                         "decldata::plain_values::00", "decldata::plain_values::01", "decldata::plain_values::02",
                         "decldata::plain_values::03", "decldata::plain_values::04", "decldata::plain_values::05",
                         "decldata::plain_values::06", "decldata::plain_values::07", "decldata::plain_values::08",
                         "decldata::plain_values::09", "decldata::plain_values::10"}));
    for (const char* row : {"decldata::data_table::first", "decldata::data_table::1", "decldata::data_table::third row"}) {
        SCOPED_TRACE(row);
        const TestDescriptor& desc = entry_named(entries, row).desc;
        EXPECT_EQ(desc.kind, TestKind::Integration);
        EXPECT_EQ(desc.tags, std::vector<std::string>{"data"});
        EXPECT_EQ(desc.start_line, decldata::data_table_line);
        EXPECT_FALSE(desc.ignore);
    }
    EXPECT_EQ(entry_named(entries, "decldata::plain_values::00").desc.kind, TestKind::Unit);

    decldata::seen.clear();
    for (const TestEntry& entry : entries) {
        SCOPED_TRACE(entry.desc.name);
        // Of all these rows only index 7, the value 49, is expected to fail.
        const TestResult expected =
            entry.desc.name == "decldata::plain_values::07"
                ? TestResult(std::unexpected(std::string("stopped: assertion `left != right` failed\n  left: 49\n right: 49")))
                : TestResult();
        EXPECT_EQ(run(entry).first, expected);
    }
    // The bodies ran in name order, which is why the second sample leads. The zero-padded labels
    // keep the squares in row order, and std::to_string prints a double with six decimals.
    EXPECT_EQ(decldata::seen,
              (std::vector<std::string>{"2 1.500000 two", "1 0.500000 one", "3 2.500000 three", "0", "1", "4", "9",
                                        "16", "25", "36", "49", "64", "81", "100"}));
}

// Labels are padded to the width the table's size calls for: index 5 of 101 rows is `005`.
// Unpadded, `10` would sort before `2`.
TEST(DeclarationsTest, RowIndexLabelsSortInRowOrder) {
    EXPECT_EQ(detail::row_index_label(0, 1), "0");
    EXPECT_EQ(detail::row_index_label(7, 12), "07");
    EXPECT_EQ(detail::row_index_label(11, 12), "11");
    EXPECT_EQ(detail::row_index_label(5, 101), "005");
}

}  // namespace
}  // namespace orrin
