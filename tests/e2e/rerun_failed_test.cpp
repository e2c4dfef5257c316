// Re-running what failed (ORRIN_TEST_RERUN_FAILED): an earlier run's JSON
// stream or JUnit document selects the tests that failed there, narrowed by
// the command line's filters; a document without failures runs nothing and
// says so; a document that cannot be read is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

/// The failing tests of the basic fixture, in its listing's order.
const std::vector<std::string> basic_failures = {
    "Alpha",       "alpha",           "fails_check",          "fails_foreign_exception", "fails_returned_error",
    "fails_thrown_int", "prints_markup", "prints_odd_bytes", "should_fail_mismatch", "should_fail_no_panic",
    "should_fail_non_text"};

// Builds the text `--list` prints for the given tests, named without their `basic::` prefix. The
// blank line before the total appears only if a test is listed, and the noun is singular for
// exactly one, so an empty list gives just `0 tests, 0 benchmarks`.
std::string listing(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "basic::" + name + ": test\n";
    if (!names.empty()) text += "\n";
    return text + std::to_string(names.size()) + (names.size() == 1 ? " test" : " tests") + ", 0 benchmarks\n";
}

/// The earlier run's document of each kind the runner writes.
struct EarlierRun {
    std::string title;
    std::string path;
};

// Runs the basic fixture three times with the same selection and returns where each document was
// stored. The exit statuses are not compared, because with no arguments these runs are meant to
// contain failures.
std::vector<EarlierRun> earlier_runs(const std::vector<std::string>& args) {
    std::vector<std::string> json_args = args;
    json_args.insert(json_args.end(), {"--format", "json", "-Z", "unstable-options"});
    const std::string json = write_temp_file(run_process({fixture_basic, json_args, preview()}).out);
    std::vector<std::string> junit_args = args;
    junit_args.insert(junit_args.end(), {"--format", "junit", "-Z", "unstable-options"});
    const std::string junit = write_temp_file(run_process({fixture_basic, junit_args, preview()}).out);
    const std::string xml_output = temp_path("xml_output.xml");
    // The runner writes this document itself, so the standard output of the run is dropped.
    run_process({fixture_basic, args, {{"XML_OUTPUT_FILE", xml_output}}});
    return {{"a JSON event stream", json}, {"a --format junit document", junit}, {"XML_OUTPUT_FILE", xml_output}};
}

// Every kind of document must lead to the same selection, so the expectations are shared by all
// three.
TEST(RerunFailed, SelectsWhatFailedInTheEarlierRunNarrowedByTheCommandLine) {
    for (const EarlierRun& earlier : earlier_runs({})) {
        SCOPED_TRACE(earlier.title);
        const Env rerun = {{"ORRIN_TEST_RERUN_FAILED", earlier.path}};
        // With no filter, exactly the recorded failures are listed, in the order of the listing.
        check_run({fixture_basic, {"--list"}, rerun}, {listing(basic_failures), "", 0});
        // The filter and the skip apply on top of the recorded failures: `fails_` keeps four of
        // the eleven names, and skipping `thrown` removes `fails_thrown_int`, which leaves three.
        check_run({fixture_basic, {"--list", "fails_", "--skip", "thrown"}, rerun},
                  {listing({"fails_check", "fails_foreign_exception", "fails_returned_error"}), "", 0});
        const ProcessResult ran = run_process({fixture_basic, {"--exact", "basic::fails_thrown_int"}, rerun});
        EXPECT_NE(ran.out.find("running 1 test\ntest basic::fails_thrown_int ... FAILED\n"), std::string::npos)
            << ran.out;
        // Tests left out by the earlier document count as filtered out, like those left out by a
        // filter: 1 selected and 16 others make the 17 tests of the fixture.
        EXPECT_NE(ran.out.find("0 passed; 1 failed; 0 ignored; 0 measured; 16 filtered out"), std::string::npos);
        EXPECT_EQ(ran.status, 101);
    }
}

// The earlier run holds one passing test, so its document is readable but records no failure. The
// result is an empty, successful run with a warning on standard error, and not a run of all 17
// tests.
TEST(RerunFailed, ADocumentWithoutFailuresRunsNothingAndSaysSo) {
    for (const EarlierRun& earlier : earlier_runs({"--exact", "basic::passes"})) {
        SCOPED_TRACE(earlier.title);
        check_run({fixture_basic, {}, {{"ORRIN_TEST_RERUN_FAILED", earlier.path}}},
                  {"\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 17 filtered out; "
                   "finished in S.SSs\n\n",
                   "warning: ORRIN_TEST_RERUN_FAILED: " + earlier.path + " records no failed test; no test runs\n", 0});
    }
}

// Here the document does record failures, but none has `passes` in its name. The warning differs
// from the one above, so the two causes of an empty selection can be told apart.
TEST(RerunFailed, FailuresTheSelectionLeavesOutRunNothingAndSaySo) {
    const std::string path = earlier_runs({}).front().path;
    check_run({fixture_basic, {"--list", "passes"}, {{"ORRIN_TEST_RERUN_FAILED", path}}},
              {listing({}), "warning: ORRIN_TEST_RERUN_FAILED: none of the failed tests " + path +
                                " records is selected; no test runs\n",
               0});
}

TEST(RerunFailed, ADocumentThatCannotBeReadIsRefused) {
    // Valid up to the last member, whose value is absent; the error has to name the line where
    // reading stopped.
    const std::string malformed = write_temp_file("{ \"type\": \"test\", \"name\": \"basic::alpha\", \"event\": \n");
    // Only the path is made and no file is written there, so opening it fails.
    const std::string missing = temp_path("missing.json");
    // The last row sets the variable to an empty string. That is taken as a path which cannot be
    // opened, not as an absent setting, so the message has nothing between `read` and the colon.
    const struct {
        std::string path;
        std::string error;
    } rows[] = {
        {malformed, "error: ORRIN_TEST_RERUN_FAILED: " + malformed + ": line 1: a member value that is neither a "
                    "string nor a number\n"},
        {missing, "error: ORRIN_TEST_RERUN_FAILED: cannot read " + missing + ": No such file or directory (os error 2)\n"},
        {"", "error: ORRIN_TEST_RERUN_FAILED: cannot read : No such file or directory (os error 2)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // A refusal prints only the error and ends with status 101, so it cannot be mistaken for
        // the empty but successful runs above.
        check_run({fixture_basic, {}, {{"ORRIN_TEST_RERUN_FAILED", row.path}}}, {"", row.error, 101});
    }
}

}  // namespace
}  // namespace orrin::e2e
