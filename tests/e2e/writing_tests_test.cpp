// The example file of docs/writing-tests.md, fixture_writing_tests: the
// reports of its checks, expectations, fixtures and table tests byte for byte,
// on one thread and on several, with filters, in the listing and the JSON and
// JUnit formats; and the page quoting the file as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Relative to the source root: the fixture's reports must name the file this way, and the last
// test puts ORRIN_E2E_SOURCE_DIR in front of it to open the file.
const char* const source = "tests/fixtures/fixture_writing_tests.cpp";

// Builds one expected report with placeholders. The marker is a piece of the fixture's source at
// the reported call, and it is turned into that line's number when the text is expanded, so edits
// that only move lines need no change here. TID and COL stand for values that differ or are not
// compared. No marker contains a closing brace, since that ends the placeholder.
std::string report(const std::string& test, const std::string& marker, const std::string& message) {
    return "\nthread '" + test + "' (TID) panicked at " + source + ":{line:" + marker + "}:COL:\n" + message + "\n";
}

// The output already ends with its own newline; the one added here makes the blank line between
// two blocks.
std::string block(const std::string& name, const std::string& output) {
    return "---- " + name + " stdout ----\n" + output + "\n";
}

// For example, comparison(">", "0", "0") gives "assertion `left > right` failed", then "  left: 0"
// and " right: 0". A non-empty explanation follows "failed" after a colon. There is no newline at
// the end, because report() adds it and callers may first append a context line.
std::string comparison(const std::string& op, const std::string& left, const std::string& right,
                       const std::string& explanation = "") {
    return "assertion `left " + op + " right` failed" + (explanation.empty() ? "" : ": " + explanation) +
           "\n  left: " + left + "\n right: " + right;
}

/// `message` with the line showing the check's call after its first line.
std::string checked(const std::string& call, const std::string& message) {
    // A message of one line has no newline, so find returns npos; the minimum turns that into the
    // message's size. The whole message then counts as the first line and the second substr is
    // empty, where substr(npos) would throw.
    const std::size_t first_line_end = std::min(message.find('\n'), message.size());
    return message.substr(0, first_line_end) + "\n check: " + call + message.substr(first_line_end);
}

// The runner prints this after the first report of a run only. It is therefore kept out of the
// output strings below, and each expected run adds it to the test that fails first in that run.
const std::string note_line =
    "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";

// The stop happens while the fixture is being set up, which the context line tells. value_or_stop
// reports the error it found and has no "check:" line, so checked() is not used.
const std::string counted_output =
    report("pantry::counted_pantry_counts", "parse_count(\"twelve\")",
           "called value_or_stop on a result holding an error: not a count: twelve\n"
           "context: set-up of fixture CountedPantry");

// The context line names the item being looked at when the check stopped the test, and it comes
// after the compared values. The literal 0.0 is shown as "0".
const std::string in_stock_output =
    report("pantry::every_item_is_in_stock", "assert_gt(item.quantity", checked(R"(orrin::assert_gt(item.quantity, 0.0))",
                                                                                comparison(">", "0", "0")) + "\ncontext: item yeast");

std::string expectation(const std::string& marker, const std::string& message) {
    return report("pantry::expectations_report_and_go_on", marker, message);
}

// One test yields eleven reports, because a failed expectation does not end the test. They must
// stand here in the order the fixture makes the calls. Each shows another way of printing a value:
// an optional as None or Some(0), an enum by its type and number, a variant as just the value it
// holds, a result holding an error as Err. Slot is shown as raw bytes, so that text depends on the
// machine's byte order and the type's layout.
const std::string expectations_output =
    expectation("find(\"rye\")", checked(R"(orrin::expect_eq(pantry.find("rye"), std::optional<std::size_t>(0)))",
                                         comparison("==", "None", "Some(0)"))) +
    expectation("expect_eq(pantry.items()[0].unit", checked(R"(orrin::expect_eq(pantry.items()[0].unit, Unit::Piece))",
                                                            comparison("==", "pantry::Unit(1)", "pantry::Unit(0)"))) +
    expectation("Item{\"rice\", 1", checked(R"(orrin::expect_eq(pantry.items()[0], Item{"rice", 1}))",
                                            comparison("==", "rice (0.5)", "rice (1)"))) +
    expectation("Slot{1, 3", checked(R"(orrin::expect_eq(Slot{1, 2}, Slot{1, 3}))",
                                     comparison("==", "<pantry::Slot, 8 bytes: 01 00 00 00 02 00 00 00>",
                                         "<pantry::Slot, 8 bytes: 01 00 00 00 03 00 00 00>"))) +
    expectation("Price{1999", checked(R"(orrin::expect_eq(Price{1999}, Price{2000}))",
                                      comparison("==", "19.99 EUR", "20.00 EUR"))) +
    expectation("{{\"rice\", 2", checked(R"(orrin::expect_eq(std::map<std::string, int>{{"rice", 1}}, std::map<std::string, int>{{"rice", 2}}))",
                                         comparison("==", "{\"rice\": 1}", "{\"rice\": 2}"))) +
    expectation("std::tuple{1, 'b'", checked(R"(orrin::expect_eq(std::tuple{1, 'a', 0.1}, std::tuple{1, 'b', 0.1}))",
                                             comparison("==", "(1, \"a\", 0.1)", "(1, \"b\", 0.1)"))) +
    expectation("(\"jar\")", checked(R"(orrin::expect_eq(std::variant<int, std::string>("jar"), std::variant<int, std::string>(3)))",
                                     comparison("==", "\"jar\"", "3"))) +
    expectation("parse_count(\"3x\")", checked(R"(orrin::expect_eq(parse_count("3x"), 3))",
                                               comparison("==", "Err(\"not a count: 3x\")", "3"))) +
    expectation("std::unique_ptr<Item>()", checked(R"(orrin::expect_ne(std::unique_ptr<Item>(), nullptr))",
                                                   comparison("!=", "nullptr", "nullptr"))) +
    expectation("best before", checked(R"(orrin::expect_eq(std::chrono::seconds(90), std::chrono::seconds(60), "best before"))",
                                       comparison("==", "90s", "60s", "best before")));

// The test's name is the table's name, "::" and the row's name. The marker is the call in the body
// shared by the rows, so the position is the same for each failing row and only the name and
// message tell them apart.
const std::string with_unit_output =
    report("pantry::parses_counts::with unit", "orrin::value_or_stop(parse_count(row.text))",
           "called value_or_stop on a result holding an error: not a count: 3kg");

std::string close(const std::string& marker, const std::string& message) {
    return report("pantry::quantities_are_close", marker, message);
}

// The tolerances can be followed by hand. The relative difference is divided by the larger value:
// |1000 - 1010| / 1010 = 0.0099..., where dividing by 1000 would give 0.01. Floats just above 1
// are 2^-23 apart, so 0.0001 * 8388608 is about 839 steps. A text given by the caller, here
// "scale", comes before the computed difference, with a semicolon between them.
const std::string quantities_output =
    close("expect_near(0.1 + 0.2", checked(R"(orrin::expect_near(0.1 + 0.2, 0.4, 0.01))",
                                           comparison("near", "0.30000000000000004", "0.4",
                                              "difference 0.09999999999999998 is over the tolerance 0.01"))) +
    close("expect_near_relative(1000.0",
          checked(R"(orrin::expect_near_relative(1000.0, 1010.0, 0.001, "scale"))", comparison("near", "1000", "1010",
                     "scale; relative difference 0.009900990099009901 is over the tolerance 0.001"))) +
    close("expect_float_eq(1.0f", checked(R"(orrin::expect_float_eq(1.0f, 1.0001f))",
                                          comparison("near", "1", "1.0001", "839 ULPs apart, over the tolerance of 4 ULPs"))) +
    close("expect_lt(3, 2)", checked(R"(orrin::expect_lt(3, 2))", comparison("<", "3", "2"))) +
    close("expect_ge(std::string", checked(R"(orrin::expect_ge(std::string("apple"), std::string("banana")))",
                                           comparison(">=", "\"apple\"", "\"banana\"")));

// This check is an assert, so the first mismatch ends the test and there is a single report.
// Strings inside a container are shown in quotes.
const std::string containers_output =
    report("pantry::shows_containers", "std::vector<std::string>{\"flour\", \"salt\"",
           checked(R"(orrin::assert_eq(pantry.names(), std::vector<std::string>{"flour", "salt"}))",
                   comparison("==", "[\"flour\", \"sugar\"]", "[\"flour\", \"salt\"]")));

// The last line is printed after the report: work still runs once the failed assert has stopped
// the test, and what it prints lands in the same block. The right side is the element looked for,
// not a second container.
const std::string salt_output =
    report("pantry::stocked_pantry_has_salt", "assert_contains(pantry.names(), \"salt\")",
           checked(R"(orrin::assert_contains(pantry.names(), "salt"))",
                   comparison("contains", "[\"flour\", \"milk\"]", "\"salt\""))) +
    "pantry cleared\n";

std::string throwing(const std::string& marker, const std::string& message) {
    return report("pantry::taking_too_much_throws", marker, message);
}

// Three ways to fail: another type was thrown, nothing was thrown, and something was thrown where
// nothing should be. std::out_of_range does not derive from std::invalid_argument, so the first is
// a mismatch, and the report gives both the type and the message of what came instead.
const std::string throws_output =
    throwing("expect_throws<std::invalid_argument>",
             checked(R"(orrin::expect_throws<std::invalid_argument>([&] { pantry.take("flour", 900); }))",
                     "assertion `throws std::invalid_argument` failed\n thrown: std::out_of_range: \"not enough flour\"")) +
    throwing("expect_throws<std::out_of_range>", checked(R"(orrin::expect_throws<std::out_of_range>([&] { pantry.take("flour", 100); }))",
                                                         "assertion `throws std::out_of_range` failed\n thrown: nothing")) +
    throwing("expect_no_throw", checked(R"(orrin::expect_no_throw([&] { pantry.take("salt", 1); }))",
                                        "assertion `does not throw` failed\n thrown: std::out_of_range: \"not enough salt\""));

// Rows without a name are numbered from 0, so "::2" is the third row.
const std::string units_output = report("pantry::units_are_numbered_in_order::2",
                                        "assert_eq(static_cast<int>(row.first)", checked(R"(orrin::assert_eq(static_cast<int>(row.first), row.second))",
                                                                                         comparison("==", "2", "3")));

// The whole expected output on one thread, with the placeholders still in it. Tests run in the
// order of their names, and the failure blocks and the closing list keep that order. The totals
// must add up: 11 passed, 9 failed and 1 ignored make the 21 announced at the top. Strings at
// namespace scope are initialised from top to bottom, so this one has to stay below the output
// strings and note_line, or it would be built from strings that do not exist yet.
const std::string serial_run =
    "\nrunning 21 tests\n"
    "test pantry::case::empty ... ok\n"
    "test pantry::counted_pantry_counts ... FAILED\n"
    "test pantry::every_check_passes ... ok\n"
    "test pantry::every_item_is_in_stock ... FAILED\n"
    "test pantry::expectations_report_and_go_on ... FAILED\n"
    "test pantry::parses_counts::huge ... ignored, limits are not decided yet\n"
    "test pantry::parses_counts::negative - should panic ... ok\n"
    "test pantry::parses_counts::two digits ... ok\n"
    "test pantry::parses_counts::with unit ... FAILED\n"
    "test pantry::parses_counts::zero ... ok\n"
    "test pantry::parses_many_counts::leading zeros ... ok\n"
    "test pantry::parses_many_counts::one ... ok\n"
    "test pantry::parses_many_counts::ten ... ok\n"
    "test pantry::quantities_are_close ... FAILED\n"
    "test pantry::shows_containers ... FAILED\n"
    "test pantry::stocked_pantry_has_flour ... ok\n"
    "test pantry::stocked_pantry_has_salt ... FAILED\n"
    "test pantry::taking_too_much_throws ... FAILED\n"
    "test pantry::units_are_numbered_in_order::0 ... ok\n"
    "test pantry::units_are_numbered_in_order::1 ... ok\n"
    "test pantry::units_are_numbered_in_order::2 ... FAILED\n"
    "\nfailures:\n\n" +
    block("pantry::counted_pantry_counts", counted_output + note_line) +
    block("pantry::every_item_is_in_stock", in_stock_output) +
    block("pantry::expectations_report_and_go_on", expectations_output) +
    block("pantry::parses_counts::with unit", with_unit_output) +
    block("pantry::quantities_are_close", quantities_output) + block("pantry::shows_containers", containers_output) +
    block("pantry::stocked_pantry_has_salt", salt_output) + block("pantry::taking_too_much_throws", throws_output) +
    block("pantry::units_are_numbered_in_order::2", units_output) +
    "\nfailures:\n"
    "    pantry::counted_pantry_counts\n"
    "    pantry::every_item_is_in_stock\n"
    "    pantry::expectations_report_and_go_on\n"
    "    pantry::parses_counts::with unit\n"
    "    pantry::quantities_are_close\n"
    "    pantry::shows_containers\n"
    "    pantry::stocked_pantry_has_salt\n"
    "    pantry::taking_too_much_throws\n"
    "    pantry::units_are_numbered_in_order::2\n"
    "\ntest result: FAILED. 11 passed; 9 failed; 1 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";

// With a single thread the order is fixed, so the text can be compared as it stands. A run with a
// failed test ends with status 101.
TEST(WritingTests, EveryReportOnOneThread) {
    check_run({fixture_writing_tests, {"--test-threads", "1"}, {}}, {serial_run, "", 101}, source);
}

TEST(WritingTests, TheSameReportsOnSeveralThreads) {
    // Results and output blocks come in the order tests end, and the note line
    // follows whichever report came first: the lines are the same, not their order.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--test-threads", "4"}}) {
        ProcessRequest request{fixture_writing_tests, args, {}};
        SCOPED_TRACE(describe(request));
        ProcessResult result = run_process(request);
        // This comparison does not go through check_run, so both sides are prepared here: the real
        // output has its varying parts normalised, and the placeholders of serial_run are expanded
        // from the fixture's source. Sorting works because the note is a line of its own and may
        // move from one block to another.
        EXPECT_EQ(sorted_lines(normalise(result.out)), sorted_lines(expand_positions(serial_run, source)));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 101);
    }
}

TEST(WritingTests, FiltersSelectRows) {
    // "parses_counts" matches part of a name and selects five rows, but not those of
    // parses_many_counts. --skip then removes "with unit", which leaves 4 to run and 21 - 4 = 17
    // filtered out. The ignored row counts as selected.
    check_run({fixture_writing_tests, {"--test-threads", "1", "parses_counts", "--skip", "with unit"}, {}},
              {"\nrunning 4 tests\n"
               "test pantry::parses_counts::huge ... ignored, limits are not decided yet\n"
               "test pantry::parses_counts::negative - should panic ... ok\n"
               "test pantry::parses_counts::two digits ... ok\n"
               "test pantry::parses_counts::zero ... ok\n"
               "\ntest result: ok. 3 passed; 0 failed; 1 ignored; 0 measured; 17 filtered out; finished in S.SSs\n\n",
               "", 0},
              source);
    // --exact needs the full name, row included and with its space. The tests run in the order of
    // their names, not of the arguments: "with unit" is given first but runs second. Its report is
    // the first of this run, so here it carries the note.
    check_run({fixture_writing_tests, {"--test-threads", "1", "--exact", "pantry::parses_counts::with unit", "pantry::case::empty"}, {}},
              {"\nrunning 2 tests\n"
               "test pantry::case::empty ... ok\n"
               "test pantry::parses_counts::with unit ... FAILED\n"
               "\nfailures:\n\n" +
                   block("pantry::parses_counts::with unit", with_unit_output + note_line) +
                   "\nfailures:\n    pantry::parses_counts::with unit\n"
                   "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 19 filtered out; "
                   "finished in S.SSs\n\n",
               "", 101},
              source);
    // --include-ignored runs the row the other runs leave out, and its own error shows: the digits
    // are too long for a count. The plain filter "huge" matches one name, so 20 are filtered out
    // and the heading says "1 test" in the singular.
    check_run({fixture_writing_tests, {"--include-ignored", "--test-threads", "1", "huge"}, {}},
              {"\nrunning 1 test\ntest pantry::parses_counts::huge ... FAILED\n\nfailures:\n\n" +
                   block("pantry::parses_counts::huge",
                         report("pantry::parses_counts::huge", "orrin::value_or_stop(parse_count(row.text))",
                                "called value_or_stop on a result holding an error: too long for a count: "
                                "99999999999") +
                             note_line) +
                   "\nfailures:\n    pantry::parses_counts::huge\n"
                   "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 20 filtered out; "
                   "finished in S.SSs\n\n",
               "", 101},
              source);
}

// A listing shows names only: the ignored row has no mark, and the row that should fail lacks the
// " - should panic" that a run adds to it. Ignored tests count in the total of 21.
TEST(WritingTests, ListingNamesEveryRow) {
    check_run({fixture_writing_tests, {"--list"}, {}},
              {"pantry::case::empty: test\n"
               "pantry::counted_pantry_counts: test\n"
               "pantry::every_check_passes: test\n"
               "pantry::every_item_is_in_stock: test\n"
               "pantry::expectations_report_and_go_on: test\n"
               "pantry::parses_counts::huge: test\n"
               "pantry::parses_counts::negative: test\n"
               "pantry::parses_counts::two digits: test\n"
               "pantry::parses_counts::with unit: test\n"
               "pantry::parses_counts::zero: test\n"
               "pantry::parses_many_counts::leading zeros: test\n"
               "pantry::parses_many_counts::one: test\n"
               "pantry::parses_many_counts::ten: test\n"
               "pantry::quantities_are_close: test\n"
               "pantry::shows_containers: test\n"
               "pantry::stocked_pantry_has_flour: test\n"
               "pantry::stocked_pantry_has_salt: test\n"
               "pantry::taking_too_much_throws: test\n"
               "pantry::units_are_numbered_in_order::0: test\n"
               "pantry::units_are_numbered_in_order::1: test\n"
               "pantry::units_are_numbered_in_order::2: test\n"
               "\n21 tests, 0 benchmarks\n",
               "", 0},
              source);
}

// Rows share the position of their table test's name; a named test's is its string's.
TEST(WritingTests, JsonListingPositions) {
    // Builds the listing line of one test from the place where `declared` stands in the fixture's
    // source, so line and column are not written down here. The end column is the start plus the
    // length of the text, on the same line: "parses_counts" has 13 characters, so a start at
    // column 6 ends at 19. For a named test `declared` includes the quotes, so they are part of
    // the range.
    auto discovered = [](const std::string& name, const std::string& declared, bool ignored,
                         const std::string& reason = "") {
        auto position = declared_position(source, declared);
        // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns a
        // string. The check is noted as failed and the question marks below stand in, so the
        // position is not read when there is none.
        EXPECT_TRUE(position) << declared;
        const std::string line = position ? std::to_string(position->first) : "?";
        const std::string column = position ? std::to_string(position->second) : "?";
        const std::string end = position ? std::to_string(position->second + declared.size()) : "?";
        return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + json_escaped(name) +
               "\", \"ignore\": " + (ignored ? "true" : "false") + ", \"ignore_message\": \"" + reason +
               "\", \"source_path\": \"" + source + "\", \"start_line\": " + line + ", \"start_col\": " + column +
               ", \"end_line\": " + line + ", \"end_col\": " + end + " }\n";
    };
    // A test is listed when one of the three filters matches its name, and each of them matches
    // one test. The "total" counts tests and benchmarks, with the ignored row among them.
    check_run({fixture_writing_tests,
               {"--list", "-Z", "unstable-options", "--format=json", "case", "parses_counts::huge", "has_flour"},
               preview()},
              {"{ \"type\": \"suite\", \"event\": \"discovery\" }\n" +
                   discovered("pantry::case::empty", "\"pantry::case::empty\"", false) +
                   discovered("pantry::parses_counts::huge", "parses_counts", true, "limits are not decided yet") +
                   discovered("pantry::stocked_pantry_has_flour", "stocked_pantry_has_flour", false) +
                   "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, \"benchmarks\": 0, \"total\": 3, "
                   "\"ignored\": 1 }\n",
               "", 0},
              source);
}

// The should-fail row stops first and its report, not shown, carries the note line.
TEST(WritingTests, JsonAndJunitReportsOfATable) {
    const std::string with_unit = "pantry::parses_counts::with unit";
    // with_unit_output is used without note_line. It is escaped before its placeholder is
    // expanded, which works because its marker has no quotes or backslashes for the escaping to
    // change. The ignored row gets a "started" event as well. Of the 21 tests 5 are selected: 3
    // pass, 1 fails, 1 is ignored, and 16 are filtered out.
    check_run({fixture_writing_tests,
               {"-Z", "unstable-options", "--format=json", "--test-threads=1", "parses_counts"},
               preview()},
              {"{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 5 }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"pantry::parses_counts::huge\" }\n"
               "{ \"type\": \"test\", \"name\": \"pantry::parses_counts::huge\", \"event\": \"ignored\", "
               "\"message\": \"limits are not decided yet\" }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"pantry::parses_counts::negative\" }\n"
               "{ \"type\": \"test\", \"name\": \"pantry::parses_counts::negative\", \"event\": \"ok\" }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"pantry::parses_counts::two digits\" }\n"
               "{ \"type\": \"test\", \"name\": \"pantry::parses_counts::two digits\", \"event\": \"ok\" }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" +
                   with_unit +
                   "\" }\n"
                   "{ \"type\": \"test\", \"name\": \"" +
                   with_unit + "\", \"event\": \"failed\", \"stdout\": \"" + json_escaped(with_unit_output) +
                   "\" }\n"
                   "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"pantry::parses_counts::zero\" }\n"
                   "{ \"type\": \"test\", \"name\": \"pantry::parses_counts::zero\", \"event\": \"ok\" }\n"
                   "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 3, \"failed\": 1, \"ignored\": 1, "
                   "\"measured\": 0, \"filtered_out\": 16, \"exec_time\": SECS }\n",
               "", 101},
              source);

    // The JUnit output needs more normalising than the other formats, so the process is run and
    // compared here and not by check_run.
    ProcessRequest junit{fixture_writing_tests,
                         {"-Z", "unstable-options", "--format=junit", "--test-threads=1", "parses_counts"},
                         preview()};
    SCOPED_TRACE(describe(junit));
    ProcessResult result = run_process(junit);
    // A line feed in CDATA is written outside the section: the column ends before "]]>".
    static const std::regex cdata_column(R"((panicked at [^\]]*:[0-9]+):[0-9]+:\]\]>)");
    // The regex keeps everything up to the line number and replaces the column, so ":12:5:]]>"
    // becomes ":12:COL:]]>". In the expected text the positions are expanded first and the CDATA
    // sections made afterwards. The ignored row has no testcase element but counts in tests="5"
    // and skipped="1". The full name is split at its last "::": the table becomes the classname
    // and the row the name.
    EXPECT_EQ(std::regex_replace(normalise_junit_times(result.out), cdata_column, "$1:COL:]]>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" "
              "id=\"0\" errors=\"0\" failures=\"1\" tests=\"5\" skipped=\"1\" >"
              "<testcase classname=\"pantry::parses_counts\" name=\"negative\" time=\"SECS\"/>"
              "<testcase classname=\"pantry::parses_counts\" name=\"two digits\" time=\"SECS\"/>"
              "<testcase classname=\"pantry::parses_counts\" name=\"with unit\" time=\"SECS\">"
              "<failure type=\"assert\"/><system-out>" +
                  as_cdata(expand_positions(with_unit_output, source)) +
                  "</system-out></testcase>"
                  "<testcase classname=\"pantry::parses_counts\" name=\"zero\" time=\"SECS\"/>"
                  "<system-out/><system-err/></testsuite></testsuites>\n");
    // The report format does not change the exit status: one failed row still gives 101.
    EXPECT_EQ(result.status, 101);
}

// docs/writing-tests.md quotes the example file whole, so that it cannot drift from what is tested.
TEST(WritingTests, WritingTestsPageQuotesTheExampleFile) {
    auto page = read_file(std::string(ORRIN_E2E_SOURCE_DIR) + "/docs/writing-tests.md");
    auto example = read_file(std::string(ORRIN_E2E_SOURCE_DIR) + "/" + source);
    // Both are dereferenced below, so the test has to end here when either file could not be read.
    ASSERT_TRUE(page && example);
    // The quote is found by an HTML comment with the file's path and the code fence on the next
    // line. Changing either on the page, even by a blank line between them, makes the search fail.
    const std::string marker = "<!-- " + std::string(source) + " -->\n```cpp\n";
    const auto start = page->find(marker);
    ASSERT_NE(start, std::string::npos) << "docs/writing-tests.md has no quote of " << source;
    const auto body = start + marker.size();
    // The search starts at the body, so the opening fence is not taken for the closing one. The
    // first line that is just a fence ends the quote, so the example file must not contain such a
    // line.
    const auto end = page->find("\n```\n", body);
    ASSERT_NE(end, std::string::npos);
    // `end` is at the newline before the closing fence, which is also the last newline of the
    // quoted file, and the + 1 keeps it. With body at 100 and end at 150, 51 characters are taken.
    // The example file must therefore end with a newline.
    EXPECT_EQ(page->substr(body, end + 1 - body), *example);
}

}  // namespace
}  // namespace orrin::e2e
