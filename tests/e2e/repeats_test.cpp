// Repeats (ORRIN_TEST_REPEAT): each selected test runs N times, or until the
// first failure; every attempt is reported as "name #k" in every report
// (console pretty and terse, JSON, JUnit on standard output and in
// XML_OUTPUT_FILE, the log file), and each repeated test gets a count of its
// passes. One table over the setting and the thread count, then the rows that
// need a setting of their own (isolation, malformed values).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Drives the fixture program with ORRIN_TEST_REPEAT set and compares what it writes with a table
// of expected results. Each Row from rows() is run in four output formats, on one thread and on
// four, and one check function per format reads the text back. The totals read from the console
// run are handed on to the checks of the XML file and the log, because the same process wrote all
// three. exact() and fixed_counts() loosen the checks where threads make a stopped run vary. The
// later tests set up their own environment and look for fixed pieces of text.
constexpr const char* fixture_repeats = ORRIN_E2E_FIXTURE_REPEATS;

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// One line of the repeats block, such as `repeats::r_fails_on_second: 2 of 3 passed`. The name
// carries no ` #k` suffix, and attempts counts those that ran, so a stopped run shows fewer than
// were planned.
struct Count {
    std::string name;
    unsigned passed;
    unsigned attempts;
};

/// One value of the setting over the `repeats::r_` tests.
struct Row {
    // Passed unchanged as the value of ORRIN_TEST_REPEAT.
    std::string repeat;
    std::vector<std::string> more_args;
    // The number in the `running N tests` header. It counts planned attempts, with the ignored
    // test counted once, and a run that stops early still prints the full number.
    unsigned running;
    /// Every result line of the console report ("test NAME ... VERDICT"); with
    /// `fixed_on_threads` false, only those the serial run gives are fixed.
    std::vector<std::string> results;
    // False only for a row whose run stops at a failure: with several threads, other tests may
    // finish more or fewer attempts before the stop takes effect.
    bool fixed_on_threads;
    // This and the next three are the summary line of the serial run. Where the row is not fixed
    // on threads, only `failed` is compared on several threads.
    unsigned passed;
    unsigned failed;
    unsigned ignored;
    unsigned filtered_out;
    // In the order the report prints them, and empty when nothing is repeated. For a run that
    // stops, the failing test must come first, because fixed_counts() keeps only the front entry.
    std::vector<Count> counts;
    /// The list of failures, sorted.
    std::vector<std::string> failures;
};

// Builds the block exactly as the console prints it, including the blank line before it. Without
// counts the result is an empty string, which any search finds, so a caller that needs the block
// to be absent must check that separately.
std::string repeats_block(const std::vector<Count>& counts) {
    if (counts.empty()) return "";
    std::string block = "\nrepeats:\n";
    for (const Count& count : counts) {
        block += "    " + count.name + ": " + decimal(count.passed) + " of " + decimal(count.attempts) + " passed\n";
    }
    return block;
}

Env with_repeat(const std::string& repeat) {
    Env env = preview();
    env.emplace_back("ORRIN_TEST_REPEAT", repeat);
    return env;
}

// Puts the arguments in the order thread count, format options, the row's own options, name
// filter. The filter `repeats::r_` leaves out `repeats::crashes_on_second`, which has a test of
// its own below.
std::vector<std::string> threads_args(int threads, const Row& row, std::vector<std::string> more) {
    std::vector<std::string> args = {"--test-threads", std::to_string(threads)};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), row.more_args.begin(), row.more_args.end());
    args.emplace_back("repeats::r_");
    return args;
}

ProcessResult run_fixture(std::vector<std::string> args, Env env) {
    return run_process({fixture_repeats, std::move(args), std::move(env)});
}

/// The counts of a summary line, "P passed; F failed; I ignored"; as written.
struct Totals {
    unsigned passed = 0;
    unsigned failed = 0;
    unsigned ignored = 0;
    unsigned results() const { return passed + failed + ignored; }
};

// Reads the totals back from the report instead of taking them from the table, since a stopped run
// on several threads has totals that no row can state. Without a summary line, all three stay
// zero.
Totals totals_of(const std::string& out) {
    Totals totals;
    // The search runs from the end so that the last match is taken, as the summary closes the
    // report.
    const std::size_t at = out.rfind("test result: ");
    if (at == std::string::npos) return totals;
    // Skips the verdict, whether `ok` or `FAILED`: in `test result: FAILED. 8 passed; 4 failed; 1
    // ignored` the scan starts at the 8, and results() then gives 13.
    const std::size_t counts = out.find(". ", at) + 2;
    (void)std::sscanf(out.c_str() + counts, "%u passed; %u failed; %u ignored", &totals.passed, &totals.failed,
                      &totals.ignored);
    return totals;
}

// True when the run must match the row in full. A serial run always does, because its attempts run
// in a fixed order.
bool exact(const Row& row, int threads) { return threads == 1 || row.fixed_on_threads; }

/// The counts a run fixes: all of them, or for a stopped run on several
/// threads only the first (the failing test's); the others ran as far as the threads got.
std::vector<Count> fixed_counts(const Row& row, int threads) {
    // The test for an empty list also keeps front() below from being called on an empty vector.
    if (exact(row, threads) || row.counts.empty()) return row.counts;
    return {row.counts.front()};
}

// Checks the default report and returns its totals for the XML and log checks. It uses EXPECT
// macros throughout, since the ASSERT ones can only be used in a function that returns void.
Totals check_console(const Row& row, int threads, const ProcessResult& result) {
    const std::string& out = result.out;
    // Every row of the table has at least one failing attempt, so success is never the expected
    // status.
    EXPECT_EQ(result.status, 101) << out;
    EXPECT_TRUE(out.starts_with("\nrunning " + decimal(row.running) + " tests\n")) << out;
    // Each line is looked for on its own, because threads may finish the attempts in another
    // order. The newlines on both sides keep a longer line from matching.
    for (const std::string& line : row.results) EXPECT_NE(out.find("\n" + line + "\n"), std::string::npos) << line;
    const Totals totals = totals_of(out);
    // Compares the report with itself: there must be as many result lines as the summary counts.
    // This holds even where the row cannot tell how many attempts ran.
    EXPECT_EQ(count_of(out, "\ntest repeats::"), totals.results()) << out;
    // Fixed on several threads too, since in the stopped row only attempt #2 of one test can fail.
    EXPECT_EQ(totals.failed, row.failed) << out;
    if (exact(row, threads)) {
        EXPECT_EQ(count_of(out, "\ntest repeats::"), row.results.size()) << out;
        // Joining the two parts requires the repeats block to stand directly before the summary.
        // normalise() gives the elapsed time a fixed form, so the whole line can be compared.
        EXPECT_NE(normalise(out).find(repeats_block(row.counts) + "\ntest result: FAILED. " + decimal(row.passed) +
                                      " passed; " + decimal(row.failed) + " failed; " + decimal(row.ignored) +
                                      " ignored; 0 measured; " + decimal(row.filtered_out) +
                                      " filtered out; finished in S.SSs\n\n"),
                  std::string::npos)
            << out;
    } else {
        EXPECT_NE(out.find(repeats_block(fixed_counts(row, threads))), std::string::npos) << out;
    }
    // The names must follow the heading at once and in this order, which is why Row::failures has
    // to be sorted.
    std::string failures = "\nfailures:\n";
    for (const std::string& name : row.failures) failures += "    " + name + "\n";
    EXPECT_NE(out.find(failures), std::string::npos) << out;
    // Each failed attempt has its own output section, headed by the name with its suffix.
    for (const std::string& name : row.failures) {
        EXPECT_NE(out.find("\n---- " + name + " stdout ----\n"), std::string::npos) << name;
    }
    return totals;
}

// The terse format is checked for failures by name and for the repeats block; passing attempts are
// not looked for.
void check_terse(const Row& row, int threads, const ProcessResult& result) {
    EXPECT_EQ(result.status, 101) << result.out;
    for (const std::string& name : row.failures) {
        EXPECT_NE(result.out.find(name + " --- FAILED\n"), std::string::npos) << result.out;
    }
    // Needed beside the next check: with no counts the expected block is an empty string and would
    // be found in any output, so only this line shows that a single attempt prints no block.
    EXPECT_EQ(result.out.find("\nrepeats:\n") != std::string::npos, !row.counts.empty()) << result.out;
    EXPECT_NE(result.out.find(repeats_block(fixed_counts(row, threads))), std::string::npos) << result.out;
}

// Returns early if no stream could be made from the output, in which case only the exit status has
// been checked.
void check_json(const Row& row, int threads, const ProcessResult& result) {
    EXPECT_EQ(result.status, 101);
    const std::optional<JqStream> stream = JqStream::of(result.out);
    if (!stream) return;
    const auto query = [&](const std::string& filter) { return stream->query(filter); };
    EXPECT_TRUE(stream->valid()) << result.out;
    // The start event announces the planned number of attempts, as the console header does. The
    // query prints one value per line, hence the newline.
    EXPECT_EQ(query(R"jq(select(.type == "suite" and .event == "started") | .test_count)jq"),
              decimal(row.running) + "\n");
    const std::string suite = query(R"jq(select(.type == "suite" and .event == "failed") | "\(.passed) \(.failed) \(.ignored)")jq");
    unsigned passed = 0;
    unsigned failed = 0;
    unsigned ignored = 0;
    // Must be an ASSERT: if the suite event is absent or malformed, the numbers compared below
    // would mean nothing.
    ASSERT_EQ(std::sscanf(suite.c_str(), "%u %u %u", &passed, &failed, &ignored), 3) << result.out;
    EXPECT_EQ(failed, row.failed);
    const std::string results = query(R"jq(select(.type == "test" and .event != "started") | "\(.name) \(.event)")jq");
    // The query prints one line per finished attempt, so counting newlines counts results. The sum
    // comes from the same stream and thus also fits a stopped run.
    EXPECT_EQ(count_of(results, "\n"), passed + failed + ignored) << result.out;
    // Each attempt starts once and ends once.
    EXPECT_EQ(sorted_lines(query(R"jq(select(.type == "test" and .event == "started") | .name)jq")),
              sorted_lines(query(R"jq(select(.type == "test" and .event != "started") | .name)jq")));
    std::string counts;
    for (const Count& count : fixed_counts(row, threads)) {
        counts += count.name + " " + decimal(count.passed) + " " + decimal(count.attempts) + "\n";
    }
    const std::string repeat_lines = query(R"jq(select(.type == "repeat") | "\(.name) \(.passed) \(.attempts)")jq");
    if (exact(row, threads)) {
        EXPECT_EQ(passed, row.passed);
        EXPECT_EQ(ignored, row.ignored);
        std::string expected;
        // Turns each console line into the form of the query above: `test
        // repeats::r_fails_on_second #2 ... FAILED` becomes `repeats::r_fails_on_second #2
        // failed`.
        for (const std::string& line : row.results) {
            const std::size_t dots = line.find(" ... ");
            // Both fives are lengths: `test ` before the name, and ` ... ` between the name and
            // the verdict.
            std::string name = line.substr(5, dots - 5);
            // The console adds ` - should panic` after the attempt number, but the JSON name does
            // not have it, so the name is cut there and keeps its ` #k`.
            if (const std::size_t mode = name.find(" - should panic"); mode != std::string::npos) name.resize(mode);
            const std::string verdict = line.substr(dots + 5);
            expected += name + " " + (verdict == "FAILED" ? "failed" : verdict) + "\n";
        }
        // Sorted on both sides because attempts finish in any order on four threads. The repeat
        // events below are compared unsorted, so their order is part of the check.
        EXPECT_EQ(sorted_lines(results), sorted_lines(expected)) << result.out;
        EXPECT_EQ(repeat_lines, counts) << result.out;
    } else {
        // On a stopped threaded run only the first repeat event is known; the lines after it
        // depend on how far the other tests got.
        EXPECT_TRUE(repeat_lines.starts_with(counts)) << result.out;
    }
}

// Used for the XML file and for the document on standard output. The totals must belong to the run
// that wrote the document, or to one sure to have the same totals.
void check_junit_document(const Row& row, const std::string& document, const Totals& totals) {
    const std::optional<ProcessResult> check = junit_schema_check(document);
    if (!check) return;
    EXPECT_EQ(check->status, 0) << check->err << "\n" << document;
    // The `tests` attribute includes ignored tests although they have no testcase: with three
    // repeats it says 13, while 12 testcases follow.
    EXPECT_NE(document.find("failures=\"" + decimal(row.failed) + "\" tests=\"" + decimal(totals.results()) + "\""),
              std::string::npos)
        << document;
    // An ignored test has no testcase.
    EXPECT_EQ(count_of(document, "<testcase "), totals.passed + totals.failed) << document;
    for (const std::string& name : row.failures) {
        // The name splits at the first `::`, and the attempt number stays in the second part:
        // `repeats::r_always_fails #1` gives the class `repeats` and the name `r_always_fails #1`.
        const std::string short_name = name.substr(name.find("::") + 2);
        EXPECT_NE(document.find("classname=\"repeats\" name=\"" + short_name + "\""), std::string::npos) << document;
    }
}

// The log has one line per result, ignored tests included, and each line ends with the test's
// name.
void check_log(const Row& row, const std::string& log, const Totals& totals) {
    EXPECT_EQ(count_of(log, "\n"), totals.results()) << log;
    for (const std::string& name : row.failures) EXPECT_NE(log.find(" " + name + "\n"), std::string::npos) << log;
}

// The order matters: OneAttemptIsAnOrdinaryRun takes the first row as the one with a single
// attempt.
std::vector<Row> rows() {
    const std::string always = "repeats::r_always_fails";
    const std::string second = "repeats::r_fails_on_second";
    const std::string passes = "repeats::r_passes";
    const std::string should_fail = "repeats::r_should_fail";
    std::vector<Row> table;
    // With one attempt the names get no ` #1` and no repeats block is printed, hence the empty
    // counts.
    table.push_back({"1",
                     {},
                     5,
                     {"test " + always + " ... FAILED", "test " + second + " ... ok",
                      "test repeats::r_ignored ... ignored", "test " + passes + " ... ok",
                      "test " + should_fail + " - should panic ... ok"},
                     true,
                     3,
                     1,
                     1,
                     1,
                     {},
                     {always}});
    // Four tests run three times and the ignored one is listed once: 4 * 3 + 1 = 13. The passes
    // are 0 + 2 + 3 + 3 = 8, the failures 3 + 1 = 4.
    Row three{"3", {}, 13, {}, true, 8, 4, 1, 1, {}, {}};
    for (int k = 1; k <= 3; ++k) {
        const std::string suffix = " #" + std::to_string(k);
        three.results.push_back("test " + always + suffix + " ... FAILED");
        // This test fails on its second attempt only, and so ends with 2 of 3 passed.
        three.results.push_back("test " + second + suffix + (k == 2 ? " ... FAILED" : " ... ok"));
        three.results.push_back("test " + passes + suffix + " ... ok");
        three.results.push_back("test " + should_fail + suffix + " - should panic ... ok");
        three.failures.push_back(always + suffix);
    }
    three.results.push_back("test repeats::r_ignored ... ignored");
    // Added after the loop to keep the list sorted: all attempts of `r_always_fails` come before
    // `r_fails_on_second`.
    three.failures.push_back(second + " #2");
    three.counts = {{always, 0, 3}, {second, 2, 3}, {passes, 3, 3}, {should_fail, 3, 3}};
    table.push_back(three);
    // The test that always fails would stop the run at once: left out here.
    table.push_back({"until-fail",
                     {"--skip", always},
                     3001,
                     {"test " + second + " #1 ... ok", "test " + second + " #2 ... FAILED"},
                     false,
                     1,
                     1,
                     0,
                     2,
                     {{second, 1, 2}},
                     {second + " #2"}});
    return table;
}

TEST(Repeats, EveryReportNamesEachAttemptAndCountsEachRepeatedTest) {
    for (const Row& row : rows()) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE("ORRIN_TEST_REPEAT=" + row.repeat + " with " + std::to_string(threads) + " threads");
            const std::string log_path = temp_path("repeats-log");
            const std::string xml_path = temp_path("repeats-xml");
            Env env = with_repeat(row.repeat);
            env.emplace_back("XML_OUTPUT_FILE", xml_path);
            // One process writes the console report, the log and the XML file, so the totals of
            // the first apply to the other two.
            const ProcessResult pretty = run_fixture(threads_args(threads, row, {"--logfile", log_path}), env);
            const Totals totals = check_console(row, threads, pretty);
            check_junit_document(row, read_file(xml_path).value_or(""), totals);
            check_log(row, read_file(log_path).value_or(""), totals);

            check_terse(row, threads, run_fixture(threads_args(threads, row, {"--format", "terse"}), with_repeat(row.repeat)));
            check_json(row, threads,
                       run_fixture(threads_args(threads, row, {"-Z", "unstable-options", "--format", "json"}),
                                   with_repeat(row.repeat)));
            const ProcessResult junit = run_fixture(
                threads_args(threads, row, {"-Z", "unstable-options", "--format", "junit"}), with_repeat(row.repeat));
            EXPECT_EQ(junit.status, 101);
            // A stopped run on several threads has its own totals.
            if (exact(row, threads)) check_junit_document(row, junit.out, totals);
        }
    }
}

// One attempt is an ordinary run, byte for byte.
TEST(Repeats, OneAttemptIsAnOrdinaryRun) {
    // Copied rather than bound by reference, because the vector it comes from is gone at the end
    // of the statement.
    const Row one = rows().front();
    // Both runs use one thread so that the lines come in the same order.
    const ProcessResult ordinary = run_fixture(threads_args(1, one, {}), preview());
    const ProcessResult repeated = run_fixture(threads_args(1, one, {}), with_repeat("1"));
    EXPECT_EQ(normalise(repeated.out), normalise(ordinary.out));
    EXPECT_EQ(repeated.err, ordinary.err);
    EXPECT_EQ(repeated.status, ordinary.status);
}

// How repeats meet fail-fast, shards, shuffle, retries and the listing.
TEST(Repeats, WithFailFastShardsShuffleRetriesAndTheListing) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        Env more_env;
        int status;
        std::vector<std::string> out_parts;  // each found in standard output
    };
    // All cases run with two repeats. Fail-fast still announces 4 * 2 + 1 = 9 but reports 0 of 1,
    // as one attempt ran. Shard 0 of 2 holds the first, third and fifth tests, with the ignored
    // one counted once: 2 * 2 + 1 = 5. In the retry case attempt #2 fails and passes when run
    // again, so it counts as passed and the block says 2 of 2.
    const std::vector<Case> cases = {
        {"fail-fast stops at the first failed attempt",
         {"--test-threads", "1", "-Z", "unstable-options", "--fail-fast", "repeats::r_"},
         {},
         101,
         {"\nrunning 9 tests\ntest repeats::r_always_fails #1 ... FAILED\n\nfailures:\n",
          "\nrepeats:\n    repeats::r_always_fails: 0 of 1 passed\n\ntest result: FAILED. 0 passed; 1 failed;"}},
        {"the tests are sharded, then repeated",
         {"--test-threads", "1", "repeats::r_"},
         {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}},
         101,
         {"\nrunning 5 tests\ntest repeats::r_always_fails #1 ... FAILED\ntest repeats::r_always_fails #2 ... FAILED\n"
          "test repeats::r_ignored ... ignored\ntest repeats::r_should_fail #1 - should panic ... ok\n"
          "test repeats::r_should_fail #2 - should panic ... ok\n"}},
        {"the tests are shuffled, then repeated: attempts stay together",
         {"--test-threads", "1", "-Z", "unstable-options", "--shuffle-seed", "7", "--exact", "repeats::r_passes",
          "repeats::r_ignored"},
         {},
         0,
         {"\nrunning 3 tests (shuffle seed: 7)\n",
          "test repeats::r_passes #1 ... ok\ntest repeats::r_passes #2 ... ok\n"}},
        {"each attempt may retry: a failed attempt that passes on its retry is a flaky pass",
         {"--test-threads", "4", "--exact", "repeats::r_fails_on_second"},
         {{"ORRIN_TEST_RETRIES", "1"}},
         0,
         {"test repeats::r_fails_on_second #2 ... ok (flaky: passed on attempt 2 of 2)\n",
          "\nrepeats:\n    repeats::r_fails_on_second: 2 of 2 passed\n\ntest result: ok. 2 passed; 0 failed; 0 ignored; "
          "0 measured; 5 filtered out; 1 flaky;"}},
        {"the listing is unchanged", {"--list"}, {}, 0, {"repeats::r_always_fails: test\n"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        Env env = with_repeat("2");
        env.insert(env.end(), row.more_env.begin(), row.more_env.end());
        const ProcessResult result = run_fixture(row.args, env);
        EXPECT_EQ(result.status, row.status) << result.out << result.err;
        for (const std::string& part : row.out_parts) EXPECT_NE(result.out.find(part), std::string::npos) << part;
        // The listing must equal the one printed without the setting, which the single expected
        // line could not show. It relies on each case having at least one argument.
        if (row.args.front() == "--list") {
            EXPECT_EQ(result.out, run_fixture(row.args, preview()).out);
        }
    }
}

// A run in worker processes launches each attempt like a test; a crash fails
// its attempt only.
TEST(Repeats, ACrashInAWorkerFailsItsAttempt) {
    const std::string folder = temp_path("repeats-crash");
    std::filesystem::create_directories(folder);
    Env env = with_repeat("3");
    env.emplace_back("ORRIN_TEST_ISOLATION", "restart");
    env.emplace_back("FIXTURE_REPEATS_DIR", folder);
    // Here `--exact` replaces the usual `r_` filter, so the crashing test is the only one that
    // runs.
    const ProcessResult result = run_fixture({"--test-threads", "4", "--exact", "repeats::crashes_on_second"}, env);
    EXPECT_EQ(result.status, 101) << result.out << result.err;
    // Attempt #3 must pass after the crash in #2, which shows that the run goes on. The output
    // printed before the crash must still be in the report.
    for (const std::string line : {"test repeats::crashes_on_second #1 ... ok\n",
                                   "test repeats::crashes_on_second #2 ... FAILED\n",
                                   "test repeats::crashes_on_second #3 ... ok\n",
                                   "---- repeats::crashes_on_second #2 stdout ----\nabout to crash\nnote: crashed with "
                                   "signal SIGSEGV (segmentation fault)\n",
                                   "\nrepeats:\n    repeats::crashes_on_second: 2 of 3 passed\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
}

TEST(Repeats, AMalformedValueIsRefused) {
    // The near misses matter most: an empty value is an error and not the same as unset, signs and
    // leading spaces are refused, 4294967296 is one above the largest accepted number, and the
    // last value ends in a byte that is not valid UTF-8.
    for (const std::string value : {"0", "-1", "+2", "two", "", " 3", "until_fail", "4294967296", "3\xff"}) {
        SCOPED_TRACE(value);
        const ProcessResult refused = run_fixture({}, with_repeat(value));
        EXPECT_EQ(refused.status, 101);
        EXPECT_EQ(refused.out, "");
        // The message repeats the value byte for byte, and standard output stays empty because the
        // refusal comes before any report.
        EXPECT_EQ(refused.err, "error: ORRIN_TEST_REPEAT is `" + value +
                                   "`, should be a positive integer (up to 4294967295) or `until-fail`.\n");
    }
}

}  // namespace
}  // namespace orrin::e2e
