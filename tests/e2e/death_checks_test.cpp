// fixture_deaths: death checks run their callable in a fresh process started
// from the test executable, which re-runs the test's body up to the check;
// each expectation met and missed reads as the reports below, whatever the
// command line selects and however many tests run beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

const char* const fixture_deaths = ORRIN_E2E_FIXTURE_DEATHS;
const char* const source = "tests/fixtures/fixture_deaths.cpp";
const char* const note = "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";

struct Failure {
    const char* test;
    /// Marks the line of the failed check in the fixture.
    const char* line_marker;
    const char* check;
    const char* expected;
    const char* actual;
    const char* standard_error;
    /// What the test printed after the report (an expectation lets it go on).
    const char* after = "";
};

const char* const row_check = "orrin::assert_dies(row.code, row.expected)";

// In the order a serial run reports them.
const Failure failures[] = {
    {"assert_stops_the_test", "orrin::assert_dies(exit_4", "orrin::assert_dies(exit_4, orrin::exits_with(3))",
     "exits with status 3", "exited with status 4", " empty"},
    {"ends::any_signal_but_exited", row_check, row_check, "killed by a signal", "exited with status 3", " empty"},
    {"ends::exit_status_wrong", row_check, row_check, "exits with status 3", "exited with status 4", " empty"},
    {"ends::returns_normally", row_check, row_check, "exits with status 0", "did not end: returned normally",
     " empty"},
    {"ends::signal_expected_but_exited", row_check, row_check, "killed by signal 6 (SIGABRT, Aborted)",
     "exited with status 0", " empty"},
    {"ends::signal_wrong", row_check, row_check, "killed by signal 6 (SIGABRT, Aborted)",
     "killed by signal 15 (SIGTERM, Terminated)", " empty"},
    {"ends::stderr_absent", row_check, row_check, "exits with status 2, standard error containing \"bad header\"",
     "exited with status 2, standard error without \"bad header\"", "\n   parse: bad footer"},
    {"ends::throws", row_check, row_check, "killed by a signal", "did not end: threw std::runtime_error: \"no end\"",
     " empty"},
    {"expect_lets_the_test_go_on", "orrin::expect_dies(exit_4", "orrin::expect_dies(exit_4, orrin::exits_with(3))",
     "exits with status 3", "exited with status 4", " empty", "went on\n"},
    {"second_of_two_missed", "orrin::exits_with(9)",
     "orrin::assert_dies([] { std::exit(2); }, orrin::exits_with(9))", "exits with status 9",
     "exited with status 2", " empty"},
};

const char* const passing[] = {"ends::any_signal", "ends::exit_status_right", "ends::signal_right",
                               "ends::stderr_present", "in_a_fixture_test", "two_in_one_test"};

std::string block(const Failure& failure, bool with_note) {
    return std::string("---- deaths::") + failure.test + " stdout ----\n\nthread 'deaths::" + failure.test +
           "' (TID) panicked at " + source + ":{line:" + failure.line_marker +
           "}:COL:\nassertion `dies` failed\n check: " + failure.check + "\n expected: " + failure.expected +
           "\n   actual: " + failure.actual + "\n standard error:" + failure.standard_error + "\n" +
           (with_note ? note : "") + failure.after + "\n";
}

std::vector<std::string> result_lines() {
    std::vector<std::string> lines;
    for (const Failure& failure : failures) lines.push_back(std::string("test deaths::") + failure.test + " ... FAILED");
    for (const char* test : passing) lines.push_back(std::string("test deaths::") + test + " ... ok");
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string whole_run_report() {
    std::string out = "\nrunning 16 tests\n";
    for (const std::string& line : result_lines()) out += line + "\n";
    out += "\nfailures:\n\n";
    bool first = true;
    for (const Failure& failure : failures) {
        out += block(failure, first);
        first = false;
    }
    out += "\nfailures:\n";
    for (const Failure& failure : failures) out += std::string("    deaths::") + failure.test + "\n";
    out += "\ntest result: FAILED. 6 passed; 10 failed; 0 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";
    return out;
}

TEST(DeathChecks, EachExpectationMetOrMissedReadsAsItsReport) {
    check_run(ProcessRequest(fixture_deaths, {"--test-threads", "1"}), {whole_run_report(), "", 101}, source);
}

// Four tests at a time: every death check still runs its own callable, and
// each failure shows in its own block.
TEST(DeathChecks, TestsRunningBesideEachOtherGetTheirOwnResults) {
    const ProcessRequest request(fixture_deaths, {"--test-threads", "4"});
    SCOPED_TRACE(describe(request));
    const ProcessResult result = run_process(request);
    EXPECT_EQ(result.status, 101) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string out = normalise(expand_positions(result.out, source));
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("test deaths::")) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, result_lines()) << out;
    for (const Failure& failure : failures) {
        // The first block of a parallel run carries the note, whichever it is.
        std::string expected = normalise(expand_positions(block(failure, false), source));
        const std::string with_note = normalise(expand_positions(block(failure, true), source));
        EXPECT_TRUE(out.find(expected) != std::string::npos || out.find(with_note) != std::string::npos)
            << failure.test << "\n" << out;
    }
    EXPECT_NE(out.find("\ntest result: FAILED. 6 passed; 10 failed; "), std::string::npos) << out;
}

struct SelectedRun {
    const char* name;
    std::vector<std::string> args;
    Env env;
    const char* out;
    int status;
};

// The child process selects its test by the name it is given, whatever the
// parent's command line or environment selects.
TEST(DeathChecks, TheChildRunsItsTestWhateverTheParentSelects) {
    const SelectedRun runs[] = {
        {"filter", {"two_in"}, {},
         "\nrunning 1 test\ntest deaths::two_in_one_test ... ok\n\n"
         "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out; finished in S.SSs\n\n",
         0},
        {"skip", {"--test-threads", "1", "--skip", "ends", "--skip", "second", "--skip", "assert", "--skip", "expect"},
         {},
         "\nrunning 2 tests\ntest deaths::in_a_fixture_test ... ok\ntest deaths::two_in_one_test ... ok\n\n"
         "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out; finished in S.SSs\n\n",
         0},
        {"exact", {"--exact", "deaths::in_a_fixture_test"}, {},
         "\nrunning 1 test\ntest deaths::in_a_fixture_test ... ok\n\n"
         "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out; finished in S.SSs\n\n",
         0},
        {"filters and no capture",
         {"--no-capture", "--test-threads", "1", "ends::stderr_present", "ends::signal_right"},
         {},
         "\nrunning 2 tests\ntest deaths::ends::signal_right ... ok\ntest deaths::ends::stderr_present ... ok\n\n"
         "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 14 filtered out; finished in S.SSs\n\n",
         0},
    };
    for (const SelectedRun& run : runs) {
        SCOPED_TRACE(run.name);
        check_run(ProcessRequest(fixture_deaths, run.args, run.env), {run.out, "", run.status}, source);
    }
}

// Each shard of two runs the tests it is given; the one that holds the test
// with two death checks runs both in children of its own.
TEST(DeathChecks, AShardedRunRunsItsDeathChecks) {
    int ran = 0;
    for (const char* index : {"0", "1"}) {
        const ProcessRequest request(fixture_deaths, {"--exact", "deaths::two_in_one_test"},
                                     {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", index}});
        SCOPED_TRACE(describe(request));
        const ProcessResult result = run_process(request);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.err, "");
        if (result.out.find("test deaths::two_in_one_test ... ok\n") != std::string::npos) ++ran;
    }
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace orrin::e2e
