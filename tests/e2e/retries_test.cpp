// Retries (ORRIN_TEST_RETRIES, orrin::retries): a failing test runs again; a
// later pass is a flaky pass, counted as passed and marked in every report
// (console, JSON, JUnit, the log file, XML_OUTPUT_FILE); a test that fails
// every attempt is failed with every attempt's output. One table over the
// number of retries and the thread count, plus the rows that need a setting
// of their own (the test's own retries, fail-fast, isolation, a refusal).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Runs the fixture with different numbers of retries and checks how failed attempts and late
// passes are reported. Verdicts derives each expected number and phrase from the retry count
// alone, and the check functions compare one output format each with it. The main test goes
// through four retry counts on one and four threads; the console report, the XML file and the log
// of a round come from one process, the other formats from runs of their own. The remaining tests
// compare one report in full and cover settings the table leaves out.
constexpr const char* fixture_retries = ORRIN_E2E_FIXTURE_RETRIES;

std::string decimal(unsigned value) { return std::to_string(value); }

/// What a run of the four `retries::r_` tests gives with `retries` retries.
struct Verdicts {
    // The setting's value, and the number every method below is worked out from. One test always
    // passes, one always fails, and the other two pass once there are enough attempts.
    unsigned retries;
    /// fails_twice passes on its third attempt, the should-fail test stops on its second.
    bool fails_twice_passes() const { return retries >= 2; }
    bool should_fail_passes() const { return retries >= 1; }
    // The 1 is `r_passes`. Zero, one and two retries give 1, 2 and 3 passes; a third retry changes
    // nothing, since `r_always_fails` never passes.
    unsigned passed() const { return 1 + (fails_twice_passes() ? 1 : 0) + (should_fail_passes() ? 1 : 0); }
    unsigned failed() const { return 4 - passed(); }
    // Every pass except that of `r_passes` came after a failed attempt.
    unsigned flaky() const { return passed() - 1; }
    // The first attempt is not a retry, so two retries allow three attempts.
    unsigned attempts() const { return retries + 1; }
    std::string of() const { return " of " + decimal(attempts()); }
    /// The failed attempts that ran again, over the four tests.
    unsigned failed_attempts() const {
        // The terms are `r_always_fails`, `r_fails_twice` and `r_should_fail_stops_second`. The
        // last two stop being retried once they pass, hence the caps: 0, 1, 2 and 3 retries give
        // 0, 3, 5 and 6. A test's final failed attempt is not counted, as nothing ran after it.
        return retries + std::min(retries, 2u) + std::min(retries, 1u);
    }
    std::string fails_twice_word() const {
        // The attempt that passed is fixed, but the total follows the setting: with three retries
        // the text is `passed on attempt 3 of 4`.
        return fails_twice_passes() ? "ok (flaky: passed on attempt 3" + of() + ")" : "FAILED";
    }
    std::string should_fail_word() const {
        return should_fail_passes() ? "ok (flaky: passed on attempt 2" + of() + ")" : "FAILED";
    }
};

ProcessResult run_fixture(std::vector<std::string> args, Env env) {
    return run_process({fixture_retries, std::move(args), std::move(env)});
}

Env with_retries(unsigned retries) {
    Env env = preview();
    env.emplace_back("ORRIN_TEST_RETRIES", decimal(retries));
    return env;
}

// The filter `retries::r_` comes last and selects the four tests that Verdicts describes. The
// fixture's two other tests are the `2 filtered out` of the summaries.
std::vector<std::string> threads_args(int threads, std::vector<std::string> more) {
    std::vector<std::string> args = {"--test-threads", std::to_string(threads)};
    args.insert(args.end(), more.begin(), more.end());
    args.emplace_back("retries::r_");
    return args;
}

void check_console(const Verdicts& run, const ProcessResult& result) {
    const std::string& out = result.out;
    // `r_always_fails` fails for every number of retries, so the run as a whole never succeeds.
    EXPECT_EQ(result.status, 101) << out;
    EXPECT_NE(out.find("test retries::r_passes ... ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test retries::r_always_fails ... FAILED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test retries::r_fails_twice ... " + run.fails_twice_word() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test retries::r_should_fail_stops_second - should panic ... " + run.should_fail_word() + "\n"),
              std::string::npos)
        << out;
    // Only attempts that were followed by another carry a number in their heading. With no retries
    // the loop does nothing, and the plain heading of the last attempt is not looked for here.
    for (unsigned attempt = 1; attempt <= run.retries; ++attempt) {
        EXPECT_NE(out.find("---- retries::r_always_fails stdout (attempt " + decimal(attempt) + run.of() +
                           ") ----\nalways fails\nError: never passes\n"),
                  std::string::npos)
            << out;
    }
    // The opening bracket in the pattern keeps the flaky verdicts out of the count, because they
    // read `(flaky: passed on attempt`.
    EXPECT_EQ(count_of(out, " (attempt "), run.failed_attempts()) << out;
    // Each test is named once in the list of failures, by its result.
    EXPECT_EQ(count_of(out, "\n    retries::r_always_fails\n"), 1u) << out;
    // A flaky test has output sections for its failed attempts but must not be in the list of
    // failures.
    EXPECT_EQ(count_of(out, "\n    retries::r_fails_twice\n"), run.fails_twice_passes() ? 0u : 1u) << out;
    // The flaky count is printed whenever the setting is given, even as `0 flaky`.
    // WithoutTheSettingNothingSaysFlaky covers the report without it.
    EXPECT_NE(normalise(out).find("\ntest result: FAILED. " + decimal(run.passed()) + " passed; " +
                                  decimal(run.failed()) + " failed; 0 ignored; 0 measured; 2 filtered out; " +
                                  decimal(run.flaky()) + " flaky; finished in S.SSs\n\n"),
              std::string::npos)
        << out;
}

// The terse format names a flaky test on a line of its own, and the count makes sure that no other
// test is marked so.
void check_terse(const Verdicts& run, const ProcessResult& result) {
    EXPECT_EQ(result.status, 101) << result.out;
    if (run.fails_twice_passes()) {
        EXPECT_NE(result.out.find("retries::r_fails_twice --- " + run.fails_twice_word() + "\n"), std::string::npos)
            << result.out;
    }
    EXPECT_EQ(count_of(result.out, "(flaky: passed on attempt "), run.flaky()) << result.out;
}

void check_json(const Verdicts& run, const ProcessResult& result) {
    const std::optional<JqStream> stream = JqStream::of(result.out);
    if (!stream) return;
    const auto query = [&](const std::string& filter) { return stream->query(filter); };
    EXPECT_TRUE(stream->valid()) << result.out;
    // Gives the events of one test in stream order. Threads may mix the events of different tests,
    // but those of a single test keep their sequence, so no sorting is needed.
    const auto events = [&](const std::string& test) {
        return query("select(.name == \"retries::" + test + "\") | .event");
    };
    std::string retried_twice;
    // Two retries at most, since the third attempt passes. One retry gives started, retry, failed;
    // two or more give started, retry, retry, ok.
    for (unsigned attempt = 0; attempt < std::min(run.retries, 2u); ++attempt) retried_twice += "retry\n";
    EXPECT_EQ(events("r_fails_twice"), "started\n" + retried_twice + (run.fails_twice_passes() ? "ok\n" : "failed\n"));
    std::string retried_always;
    for (unsigned attempt = 0; attempt < run.retries; ++attempt) retried_always += "retry\n";
    EXPECT_EQ(events("r_always_fails"), "started\n" + retried_always + "failed\n");
    EXPECT_EQ(events("r_passes"), "started\nok\n");
    // Sorted because the two flaky tests may finish in either order on four threads. Each line
    // holds the attempt that passed and the number allowed, such as `3 4` with three retries.
    EXPECT_EQ(sorted_lines(query("select(.event == \"ok\" and .verdict == \"flaky\") | \"\\(.name) \\(.attempt) \\(.attempts)\"")),
              sorted_lines(std::string(run.fails_twice_passes() ? "retries::r_fails_twice 3 " + decimal(run.attempts()) + "\n" : "") +
                  (run.should_fail_passes() ? "retries::r_should_fail_stops_second 2 " + decimal(run.attempts()) + "\n"
                                            : "")))
        << result.out;
    // Each failed attempt keeps its own output and message.
    std::string always_outputs;
    for (unsigned attempt = 1; attempt <= run.retries; ++attempt) {
        // The recorded output already ends in a newline and the query adds another, hence the
        // blank line after each attempt.
        always_outputs += decimal(attempt) + ": always fails\nError: never passes\n\n";
    }
    EXPECT_EQ(query("select(.name == \"retries::r_always_fails\" and .event == \"retry\") | \"\\(.attempt): \\(.stdout)\""),
              always_outputs)
        << result.out;
    // This test is retried once at most, so there is one message, or none when no retry is
    // allowed. Its source position is filled in from the fixture file, so that editing the fixture
    // does not break the comparison.
    EXPECT_EQ(query("select(.name == \"retries::r_should_fail_stops_second\" and .event == \"retry\") | .message"),
              run.retries == 0 ? ""
                               : expand_positions("test did not panic as expected at "
                                                  "tests/fixtures/fixture_retries.cpp:{pos:r_should_fail_stops_second}\n",
                                                  "tests/fixtures/fixture_retries.cpp"))
        << result.out;
    EXPECT_EQ(query("select(.type == \"suite\" and .event != \"started\") | \"\\(.event) \\(.passed) \\(.failed) \\(.flaky)\""),
              "failed " + decimal(run.passed()) + " " + decimal(run.failed()) + " " + decimal(run.flaky()) + "\n")
        << result.out;
}

// Attempts must not add to the totals: `tests` stays 4 however often a test was run again.
void check_junit_document(const Verdicts& run, const std::string& document) {
    const std::optional<ProcessResult> check = junit_schema_check(document);
    if (!check) return;
    EXPECT_EQ(check->status, 0) << check->err << "\n" << document;
    EXPECT_NE(document.find("failures=\"" + decimal(run.failed()) + "\" tests=\"4\""), std::string::npos) << document;
    // The failed attempts of tests that passed in the end: two for `r_fails_twice` and one for
    // `r_should_fail_stops_second`, each only if it does pass.
    const unsigned flaky_failures = (run.fails_twice_passes() ? 2 : 0) + (run.should_fail_passes() ? 1 : 0);
    EXPECT_EQ(count_of(document, "<flakyFailure "), flaky_failures) << document;
    // The other failed attempts belong to tests that stayed failed. With one retry there are 3 - 1
    // = 2, one each for `r_always_fails` and `r_fails_twice`; with two there are 5 - 3 = 2, both
    // for `r_always_fails`.
    EXPECT_EQ(count_of(document, "<rerunFailure "), run.failed_attempts() - flaky_failures) << document;
    EXPECT_EQ(count_of(document, "flaky: passed on attempt "), run.flaky()) << document;
}

TEST(Retries, EveryReportShowsTheAttemptsAndTheFlakyVerdict) {
    // Zero checks the setting without any effect, one and two are where the two flaky tests begin
    // to pass, and three shows that a test is not run again after it has passed.
    for (const unsigned retries : {0u, 1u, 2u, 3u}) {
        const Verdicts run{retries};
        for (const int threads : {1, 4}) {
            SCOPED_TRACE("ORRIN_TEST_RETRIES=" + decimal(retries) + " with " + std::to_string(threads) + " threads");
            const std::string log_path = temp_path("retries-log");
            const std::string xml_path = temp_path("retries-xml");
            Env env = with_retries(retries);
            env.emplace_back("XML_OUTPUT_FILE", xml_path);
            const ProcessResult pretty = run_fixture(threads_args(threads, {"--logfile", log_path}), env);
            check_console(run, pretty);
            // If the file was not written, an empty document is checked in its place, and likewise
            // an empty log below.
            check_junit_document(run, read_file(xml_path).value_or(""));
            const std::string log = read_file(log_path).value_or("");
            // The log records failed attempts apart from the verdicts, and both counts must agree
            // with those of the other reports.
            EXPECT_EQ(count_of(log, "failed attempt "), run.failed_attempts()) << log;
            EXPECT_EQ(count_of(log, "ok (flaky: passed on attempt "), run.flaky()) << log;

            check_terse(run, run_fixture(threads_args(threads, {"--format", "terse"}), with_retries(retries)));
            const ProcessResult json = run_fixture(
                threads_args(threads, {"-Z", "unstable-options", "--format", "json"}), with_retries(retries));
            EXPECT_EQ(json.status, 101);
            check_json(run, json);
            const ProcessResult junit = run_fixture(
                threads_args(threads, {"-Z", "unstable-options", "--format", "junit"}), with_retries(retries));
            EXPECT_EQ(junit.status, 101);
            check_junit_document(run, junit.out);
        }
    }
}

// The whole console report of one row, byte for byte.
TEST(Retries, TheConsoleReportOfTwoRetries) {
    // One thread keeps the order of the tests fixed, which a comparison of the whole text needs.
    const ProcessResult result = run_fixture(threads_args(1, {}), with_retries(2));
    EXPECT_EQ(result.status, 101);
    // Both sides are normalised alike, so the elapsed time and the source position written in the
    // expected text do not have to match the real ones. The text begins with a newline because the
    // report does.
    EXPECT_EQ(normalise_stop_location(normalise(result.out)), normalise_stop_location(normalise(R"(
running 4 tests
test retries::r_always_fails ... FAILED
test retries::r_fails_twice ... ok (flaky: passed on attempt 3 of 3)
test retries::r_passes ... ok
test retries::r_should_fail_stops_second - should panic ... ok (flaky: passed on attempt 2 of 3)

failures:

---- retries::r_always_fails stdout (attempt 1 of 3) ----
always fails
Error: never passes

---- retries::r_always_fails stdout (attempt 2 of 3) ----
always fails
Error: never passes

---- retries::r_always_fails stdout ----
always fails
Error: never passes

---- retries::r_fails_twice stdout (attempt 1 of 3) ----
attempt 1
Error: not yet

---- retries::r_fails_twice stdout (attempt 2 of 3) ----
attempt 2
Error: not yet

---- retries::r_should_fail_stops_second stdout (attempt 1 of 3) ----
should fail, attempt 1
note: test did not panic as expected at tests/fixtures/fixture_retries.cpp:42:12

failures:
    retries::r_always_fails

test result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 2 filtered out; 2 flaky; finished in 0.00s

)")));
    EXPECT_EQ(result.err, "");
}

// The counts equal those of zero retries, 1 passed and 3 failed, but here `finished in` follows
// `filtered out` directly, without a flaky count. The output of a failed test must not mention
// attempts either.
TEST(Retries, WithoutTheSettingNothingSaysFlaky) {
    for (const int threads : {1, 4}) {
        const ProcessResult result = run_fixture(threads_args(threads, {}), preview());
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out.find("flaky"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("(attempt"), std::string::npos) << result.out;
        EXPECT_NE(normalise(result.out).find("1 passed; 3 failed; 0 ignored; 0 measured; 2 filtered out; finished in"),
                  std::string::npos)
            << result.out;
    }
}

struct SingleCase {
    std::string label;
    std::vector<std::string> args;
    Env env;
    int status;
    std::vector<std::string> lines;  // each found in standard output
};

// The own-retries test passes on attempt 2 of 2 with and without the setting; if the setting's 3
// were used, the text would say `of 4`. In the fail-fast cases `r_fails_twice` runs first: two
// retries let it pass, so `r_passes` still runs, while one retry leaves it failed and the run ends
// with 0 passed and 1 failed.
TEST(Retries, OwnRetriesFailFastAndRefusals) {
    Env own_with_setting = preview();
    own_with_setting.emplace_back("ORRIN_TEST_RETRIES", "3");
    Env malformed = preview();
    malformed.emplace_back("ORRIN_TEST_RETRIES", "-1");
    const std::vector<SingleCase> cases = {
        {"the test's own retries, without the setting",
         {"--exact", "retries::own_retries_fails_once"},
         preview(),
         0,
         {"test retries::own_retries_fails_once ... ok (flaky: passed on attempt 2 of 2)\n",
          "---- retries::own_retries_fails_once stdout (attempt 1 of 2) ----\n",
          "1 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; 1 flaky; finished in"}},
        {"the test's own retries win over the setting",
         {"--exact", "retries::own_retries_fails_once"},
         own_with_setting,
         0,
         {"ok (flaky: passed on attempt 2 of 2)\n"}},
        // Fail-fast waits for a test's last attempt: the flaky one does not stop the run.
        {"fail-fast",
         {"--test-threads", "1", "-Z", "unstable-options", "--fail-fast", "retries::r_fails_twice", "retries::r_passes"},
         with_retries(2),
         0,
         {"ok (flaky: passed on attempt 3 of 3)\n", "test retries::r_passes ... ok\n"}},
        {"fail-fast after the last attempt",
         {"--test-threads", "1", "-Z", "unstable-options", "--fail-fast", "retries::r_fails_twice", "retries::r_passes"},
         with_retries(1),
         101,
         {"test retries::r_fails_twice ... FAILED\n", "0 passed; 1 failed;"}},
    };
    for (const SingleCase& row : cases) {
        SCOPED_TRACE(row.label);
        const ProcessResult result = run_fixture(row.args, row.env);
        EXPECT_EQ(result.status, row.status) << result.out << result.err;
        for (const std::string& line : row.lines) EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    }
    // No arguments are given, so the malformed value alone causes the refusal, and standard output
    // must stay empty.
    const ProcessResult refused = run_fixture({}, malformed);
    EXPECT_EQ(refused.status, 101);
    EXPECT_EQ(refused.out, "");
    // Zero is a valid number of retries, so the message asks for a non-negative integer.
    EXPECT_EQ(refused.err,
              "error: ORRIN_TEST_RETRIES is `-1`, should be a non-negative integer (up to 4294967295).\n");
}

// In worker processes a crash comes back as a failure and is retried like one.
TEST(Retries, ACrashInAWorkerIsRetried) {
    // Both isolation modes must give the same report, so the expectations do not depend on the
    // mode.
    for (const std::string mode : {"restart", "process"}) {
        SCOPED_TRACE(mode);
        const std::string folder = temp_path("retries-crash");
        std::filesystem::create_directories(folder);
        // One retry is enough, as the test crashes only on its first attempt; the second makes it
        // a flaky pass and the run succeeds.
        Env env = with_retries(1);
        env.emplace_back("ORRIN_TEST_ISOLATION", mode);
        env.emplace_back("FIXTURE_RETRIES_DIR", folder);
        const ProcessResult result = run_fixture({"--exact", "retries::crashes_once"}, env);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("test retries::crashes_once ... ok (flaky: passed on attempt 2 of 2)\n"),
                  std::string::npos)
            << result.out;
        // What the test printed before it crashed must be kept, with the signal given as the
        // reason for the failure.
        EXPECT_NE(result.out.find("---- retries::crashes_once stdout (attempt 1 of 2) ----\nabout to crash\nnote: "
                                  "crashed with signal SIGSEGV (segmentation fault)\n"),
                  std::string::npos)
            << result.out;
    }
}

}  // namespace
}  // namespace orrin::e2e
