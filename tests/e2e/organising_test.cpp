// fixture_organising, a suite organised with sections, skips, typed tests,
// combined tables, named fixture and table tests and shared set-up, linked
// with orrin::runner_main: its run byte for byte on one thread and line for
// line on several, the skips in the JSON and JUnit formats, the names in the
// listing and the shared set-up built once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

const char* const fixture = ORRIN_E2E_FIXTURE_ORGANISING;
// This path is used twice: report() puts it into the expected panic positions, and it goes to
// check_run and expand_positions together with the texts that hold {line:...} markers.
const char* const source = "tests/fixtures/fixture_organising.cpp";

// Builds the expected panic report with placeholders for what changes between runs or edits: TID,
// COL and a {line:...} marker that quotes source text instead of a number. The leading newline and
// the closing one belong to the report, so callers join reports without adding separators. For
// example, test "t", marker "m" and message "x" give a blank line, then "thread 't' (TID) panicked
// at", the source path, ":{line:m}:COL:", and "x" on a line of its own.
std::string report(const std::string& test, const std::string& marker, const std::string& message) {
    return "\nthread '" + test + "' (TID) panicked at " + source + ":{line:" + marker + "}:COL:\n" + message + "\n";
}

// Must stay defined above leaf_output, which copies it while the file's globals are initialised in
// the order they are written. The whole run expects it once, after the first report; the basement
// reports come without it.
const std::string note_line =
    "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";

// The failing leaf's report names its section; the leaves after it still run.
const std::string leaf_output = "slot 0\nslot 1\n" +
                                report("shelf::a_failing_leaf_among_passing_ones", "assert_ne(slot, 1)",
                                       "assertion `left != right` failed\n check: orrin::assert_ne(slot, 1)\n"
                                       "  left: 1\n right: 1\n"
                                       "context: section slot 1") +
                                note_line + "slot 2\n";

// The failed construction fails every test that asks, each with its own report.
std::string basement_output(const std::string& test, const std::string& marker) {
    // The two basement tests differ just in test name and marker, because the message and the
    // context line come from the shared set-up that failed and not from the test that asked for
    // it.
    return report("shelf::" + test, marker, "the basement is flooded\ncontext: set-up of shared shelf::Basement");
}

// In byte order, the order the listing is compared in: "shelf: " sorts before "shelf::" because a
// space comes before a colon. A table test adds one name per row, the combined table one per pair
// (large and small times oak and pine make 4), and the typed test one per type.
const std::vector<std::string> listed_tests = {
    "shelf: a plank is 90 long",
    "shelf: sizes are positive::large",
    "shelf: sizes are positive::small",
    "shelf::a_failing_leaf_among_passing_ones",
    "shelf::basement_first_look",
    "shelf::basement_second_look",
    "shelf::builds_every_shelf::large/oak",
    "shelf::builds_every_shelf::large/pine",
    "shelf::builds_every_shelf::small/oak",
    "shelf::builds_every_shelf::small/pine",
    "shelf::sections_share_the_set_up",
    "shelf::skips_quietly",
    "shelf::skips_without_a_scale",
    "shelf::warehouse_first_look",
    "shelf::warehouse_second_look",
    "shelf::weights_add_up<double>",
    "shelf::weights_add_up<int>",
};

// Expected text of an unfiltered run, used both in exact order and as sorted lines. The counts
// must add up to the 17 tests: 12 passed, 3 failed and 2 ignored. The test with sections counts as
// one failure although two of its three leaves pass. A new test in the fixture changes the first
// line, the result lines, the summary and listed_tests together.
std::string whole_run_out() {
    const std::string first_look = "shelf::basement_first_look";
    const std::string second_look = "shelf::basement_second_look";
    return "\nrunning 17 tests\n"
           "test shelf: a plank is 90 long ... ok\n"
           "test shelf: sizes are positive::large ... ok\n"
           "test shelf: sizes are positive::small ... ok\n"
           "test shelf::a_failing_leaf_among_passing_ones ... FAILED\n"
           "test shelf::basement_first_look ... FAILED\n"
           "test shelf::basement_second_look ... FAILED\n"
           "test shelf::builds_every_shelf::large/oak ... ok\n"
           "test shelf::builds_every_shelf::large/pine ... ok\n"
           "test shelf::builds_every_shelf::small/oak ... ok\n"
           "test shelf::builds_every_shelf::small/pine ... ok\n"
           "test shelf::sections_share_the_set_up ... ok\n"
           "test shelf::skips_quietly ... ignored\n"
           "test shelf::skips_without_a_scale ... ignored, no scale attached\n"
           "test shelf::warehouse_first_look ... ok\n"
           "test shelf::warehouse_second_look ... ok\n"
           "test shelf::weights_add_up<double> ... ok\n"
           "test shelf::weights_add_up<int> ... ok\n"
           "\nfailures:\n\n"
           "---- shelf::a_failing_leaf_among_passing_ones stdout ----\n" +
           leaf_output +
           "\n---- shelf::basement_first_look stdout ----\n" +
           basement_output("basement_first_look", "// first look") +
           "\n---- shelf::basement_second_look stdout ----\n" +
           basement_output("basement_second_look", "// second look") +
           "\n\nfailures:\n"
           "    shelf::a_failing_leaf_among_passing_ones\n"
           "    shelf::basement_first_look\n"
           "    shelf::basement_second_look\n"
           "\ntest result: FAILED. 12 passed; 3 failed; 2 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";
}

// One thread fixes the order of the result lines, so the whole text can be compared as it stands.
// The skipped tests do not affect the status; the three failures make it 101.
TEST(Organising, WholeRunOnOneThread) {
    check_run({fixture, {"--test-threads=1"}}, {whole_run_out(), "", 101}, source);
}

// On several threads the lines are the same, in another order.
TEST(Organising, WholeRunOnSeveralThreads) {
    const ProcessRequest request{fixture, {"--test-threads=4"}};
    // Adds the command to each failure message in this test, since the comparison below does not
    // go through check_run.
    SCOPED_TRACE(describe(request));
    const ProcessResult result = run_process(request);
    EXPECT_EQ(result.status, 101);
    // The two sides are prepared differently: the real output has its varying parts normalised,
    // while the expected text has its {line:...} markers expanded. Sorting then drops the order,
    // so this check does not tell which report a line stood in; the run on one thread covers that.
    // The place of the backtrace note stops mattering for the same reason.
    EXPECT_EQ(sorted_lines(normalise(result.out)), sorted_lines(expand_positions(whole_run_out(), source)));
}

// --show-output makes the output of passing tests visible, and that output is the evidence here.
// "set up" appears three times, once before each of the three leaves, so the set-up code runs anew
// for each leaf. "warehouse opened" appears under the first look alone; the second look is named
// among the successes but has no output block, as it found the warehouse already built. The two
// filters pick 3 of 17 tests, which leaves 14 filtered out.
TEST(Organising, SectionsShareTheSetUpAndSharedSetUpIsBuiltOnce) {
    check_run({fixture, {"--test-threads=1", "--show-output", "sections", "warehouse"}},
              {"\nrunning 3 tests\n"
               "test shelf::sections_share_the_set_up ... ok\n"
               "test shelf::warehouse_first_look ... ok\n"
               "test shelf::warehouse_second_look ... ok\n"
               "\nsuccesses:\n\n"
               "---- shelf::sections_share_the_set_up stdout ----\n"
               "set up\nadding/keeps the order\nset up\nadding/grows by one\nset up\nclearing\n"
               "\n---- shelf::warehouse_first_look stdout ----\n"
               "warehouse opened\n"
               "\n\nsuccesses:\n"
               "    shelf::sections_share_the_set_up\n"
               "    shelf::warehouse_first_look\n"
               "    shelf::warehouse_second_look\n"
               "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out; finished in S.SSs\n\n",
               "", 0},
              source);
}

TEST(Organising, TypedAndCombinedTestsInTheListing) {
    std::string expected;
    for (const std::string& name : listed_tests) expected += name + ": test\n";
    // The blank line and the total follow the names. The 17 is written out and not taken from
    // listed_tests.size(), so it has to be changed along with the list.
    expected += "\n17 tests, 0 benchmarks\n";
    check_run({fixture, {"--list"}}, {expected, "", 0}, source);
}

// Checks the exact text first, then has jq parse the same report. The filter "skips" matches two
// names, so 15 of 17 are filtered out, and a suite with nothing but skipped tests still ends with
// "ok" and status 0. The "message" field is there just for the skip that gave a reason.
TEST(Organising, SkipsInTheJsonReport) {
    const ProcessRequest request{fixture, {"-Z", "unstable-options", "--format=json", "--test-threads=1", "skips"},
                                 preview()};
    check_run(request,
              {"{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"shelf::skips_quietly\" }\n"
               "{ \"type\": \"test\", \"name\": \"shelf::skips_quietly\", \"event\": \"ignored\" }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"shelf::skips_without_a_scale\" }\n"
               "{ \"type\": \"test\", \"name\": \"shelf::skips_without_a_scale\", \"event\": \"ignored\", "
               "\"message\": \"no scale attached\" }\n"
               "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 2, "
               "\"measured\": 0, \"filtered_out\": 15, \"exec_time\": SECS }\n",
               "", 0},
              source);

    auto jq = find_program("jq");
    // Leaves the test here when jq is not found; the exact comparison above has already been made
    // by then.
    if (!jq) return skip_or_fail_when_missing("jq");
    // Runs the fixture a second time to get its raw output, where exec_time is a real number. The
    // file's path becomes the last field of the jq request, stdin_path, so jq reads the report
    // from its standard input.
    const std::string path = write_temp_file(run_process(request).out);
    const ProcessResult reasons =
        run_process({*jq, {"-r", "select(.event == \"ignored\") | .message // \"-\""}, {}, StdoutTarget::Pipe, path});
    // The jq filter prints "-" for an ignored event without a message, so the first line stands
    // for skips_quietly and the second for skips_without_a_scale. A line that is not valid JSON
    // would make jq fail with a status other than 0.
    EXPECT_EQ(reasons.status, 0) << reasons.err;
    EXPECT_EQ(reasons.out, "-\nno scale attached\n");
}

TEST(Organising, SkipsInTheJunitReport) {
    const ProcessRequest request{fixture, {"-Z", "unstable-options", "--format=junit", "--test-threads=1", "skips"},
                                 preview()};
    SCOPED_TRACE(describe(request));
    // Uses run_process directly because the times need their own normalising and the raw output is
    // needed again for the schema check.
    const ProcessResult result = run_process(request);
    EXPECT_EQ(result.status, 0);
    // The document is a single line with one newline at its end. A skip without a reason gives an
    // empty skipped element, one with a reason carries it in the message attribute, and the part
    // of the test name before "::" becomes the classname.
    EXPECT_EQ(normalise_junit_times(result.out),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" "
              "id=\"0\" errors=\"0\" failures=\"0\" tests=\"2\" skipped=\"2\" >"
              "<testcase classname=\"shelf\" name=\"skips_quietly\" time=\"SECS\"><skipped/></testcase>"
              "<testcase classname=\"shelf\" name=\"skips_without_a_scale\" time=\"SECS\">"
              "<skipped message=\"no scale attached\"/></testcase>"
              "<system-out/><system-err/></testsuite></testsuites>\n");

    const std::string schema = ORRIN_E2E_JUNIT_SCHEMA;
    auto xmllint = find_program("xmllint");
    // The schema is a file outside the program and may be absent even where xmllint is installed,
    // so both are needed before going on.
    if (!xmllint || !std::filesystem::exists(schema)) return skip_or_fail_when_missing("xmllint or " + schema);
    // Validates the raw output and not the normalised text, so the schema sees real times where
    // the comparison above has SECS. --noout keeps xmllint from printing the document back.
    const ProcessResult check =
        run_process({*xmllint, {"--noout", "--schema", schema, write_temp_file(result.out)}, {}});
    EXPECT_EQ(check.status, 0) << check.err << "\n" << result.out;
}

}  // namespace
}  // namespace orrin::e2e
