// The build engine's protocol: shards chosen through TEST_TOTAL_SHARDS and
// TEST_SHARD_INDEX, the status and premature-exit files, the JUnit document
// written to XML_OUTPUT_FILE and the engine's filter TESTBRIDGE_TEST_ONLY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

namespace fs = std::filesystem;

// Sets both variables, since either one alone is refused. The numbers are not checked here, so a
// test can ask for a refused pair such as count 4 with index 4.
Env shard_env(int count, int index) {
    return {{"TEST_TOTAL_SHARDS", std::to_string(count)}, {"TEST_SHARD_INDEX", std::to_string(index)}};
}

// Pads the number to three digits: 7 gives "many::t007" and 100 gives "many::t100". The number
// must have at most three digits, because 3 - digits.size() is unsigned and would wrap to a huge
// length for a fourth.
std::string many_name(int number) {
    std::string digits = std::to_string(number);
    return "many::t" + std::string(3 - digits.size(), '0') + digits;
}

/// The names of the "test NAME ... ok" lines of a pretty report, in order.
std::vector<std::string> passed_names(const std::string& report) {
    // The pattern ends in "ok" and a line break, so a failed or ignored test adds no name. It is
    // static so that it is compiled once for all calls.
    static const std::regex line(R"(test (\S+) \.\.\. ok\n)");
    std::vector<std::string> names;
    // The iterator points into `report`, while push_back stores a copy of group 1, so the names
    // outlive the report.
    for (std::sregex_iterator it(report.begin(), report.end(), line), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

// Starts with the blank line that follows the test lines and ends with the one that closes the
// report. The time is the fixed text S.SSs, so raw output has to go through normalise before it is
// compared with this.
std::string summary(int passed, int filtered_out) {
    return "\ntest result: ok. " + std::to_string(passed) + " passed; 0 failed; 0 ignored; 0 measured; " +
           std::to_string(filtered_out) + " filtered out; finished in S.SSs\n\n";
}

// Only a count of one takes the singular, so an empty shard reads "running 0 tests".
std::string running(std::size_t count) {
    return "\nrunning " + std::to_string(count) + (count == 1 ? " test\n" : " tests\n");
}

// Runs the fixture for 0 to 7 selected tests, each split into 1 to 5 shards, with every index of
// each split: 8 selections times 15 shards is 120 processes. Each report is checked by itself,
// then the names from all shards of one split are put together to show that no test is run twice
// or left out.
TEST(EngineShards, EveryCountSplitsEverySelectionIntoDisjointShardsThatCoverIt) {
    for (int tests = 0; tests <= 7; ++tests) {
        // --exact with the names of the first `tests` tests; with none, a filter that matches nothing.
        std::vector<std::string> args = {"--exact", "--test-threads=1"};
        std::set<std::string> selected;
        // emplace_back returns a reference to the new argument, so the same name goes into the
        // command line and the expected set.
        for (int number = 1; number <= tests; ++number) selected.insert(args.emplace_back(many_name(number)));
        // Without any name there would be no filter, and the run would select the fixture's tests
        // instead of none.
        if (tests == 0) args.push_back("no_such_test");
        for (int count = 1; count <= 5; ++count) {
            // Counts runs per name over all shards of one split; it starts empty for each count,
            // or the next split would look like a repeat.
            std::map<std::string, int> seen;
            for (int index = 0; index < count; ++index) {
                const ProcessRequest request{fixture_many, args, shard_env(count, index)};
                SCOPED_TRACE(describe(request) + " with shard " + std::to_string(index) + " of " +
                             std::to_string(count));
                const ProcessResult result = run_process(request);
                const std::vector<std::string> names = passed_names(result.out);
                std::string lines;
                for (const std::string& name : names) lines += "test " + name + " ... ok\n";
                // The expected text is built from the names just read, so this checks the report's
                // shape and its counts, not which tests the shard holds. Filtered out covers
                // unselected tests and those of other shards: with 7 tests and 5 shards, shard 0
                // runs 2 and reports 198.
                EXPECT_EQ(normalise(result.out), running(names.size()) + lines +
                                                     summary(static_cast<int>(names.size()),
                                                             200 - static_cast<int>(names.size())));
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(result.status, 0);
                for (const std::string& name : names) ++seen[name];
            }
            std::set<std::string> covered;
            for (const auto& [name, times] : seen) {
                EXPECT_EQ(times, 1) << name << " with " << count << " shards";
                covered.insert(name);
            }
            // Equality catches both a selected test that no shard ran and an unselected test that
            // some shard ran.
            EXPECT_EQ(covered, selected) << count << " shards over " << tests << " tests";
        }
    }
}

// Positions count from zero in the selected list, and a shard holds those whose remainder by the
// shard count is its index. With nine tests and 4 shards, index 1 gets positions 1 and 5, as 9 is
// past the end; with 12 shards, index 11 gets none.
TEST(EngineShards, AShardHoldsEveryCountthSelectedTestAndCountsTheRestAsFilteredOut) {
    // many::t001 to many::t009 selected; shard 1 of 4 holds positions 1 and 5.
    check_run({fixture_many, {"many::t00", "--test-threads=1"}, shard_env(4, 1)},
              {running(2) + "test many::t002 ... ok\ntest many::t006 ... ok\n" + summary(2, 198), "", 0});
    // More shards than tests: an empty shard passes.
    check_run({fixture_many, {"many::t00", "--test-threads=1"}, shard_env(12, 11)}, {running(0) + summary(0, 200), "", 0});
}

// Runs shard 0 of 3 in listed order and again with a fixed seed, then compares the names as lists
// and as sorted lists. This shows that the shard is chosen before the shuffle: shuffling first
// would put other tests in it. One test thread keeps the report in running order.
TEST(EngineShards, AShuffledShardRunsTheSameTestsInAnotherOrder) {
    Env env = shard_env(3, 0);
    env.emplace_back("ORRIN_PREVIEW_FEATURES", "1");
    const ProcessResult plain = run_process({fixture_many, {"--test-threads=1"}, shard_env(3, 0)});
    const ProcessResult shuffled =
        run_process({fixture_many, {"-Z", "unstable-options", "--shuffle-seed=7", "--test-threads=1"}, env});
    std::vector<std::string> plain_names = passed_names(plain.out);
    std::vector<std::string> shuffled_names = passed_names(shuffled.out);
    // Positions 0, 3, up to 198 of the 200 tests make 67.
    ASSERT_EQ(plain_names.size(), 67u);
    EXPECT_NE(plain_names, shuffled_names);
    // Only the shuffled list needs sorting: the zero-padded names already come in sorted order in
    // the plain run.
    std::sort(shuffled_names.begin(), shuffled_names.end());
    EXPECT_EQ(plain_names, shuffled_names);
}

// With two shards, index 0 gets positions 0 and 2, so bench::iter is measured, bench::plain is
// ignored and one entry is filtered out. Index 1 gets bench::iter_long_name alone.
TEST(EngineShards, BenchmarksShardTheSameWay) {
    // The selected list is bench::iter, bench::iter_long_name, bench::plain.
    const ProcessResult first = run_process({fixture_bench, {"--bench"}, shard_env(2, 0)});
    // The space after the name keeps this from matching bench::iter_long_name.
    EXPECT_NE(first.out.find("test bench::iter "), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("iter_long_name"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("1 ignored; 1 measured; 1 filtered out"), std::string::npos) << first.out;
    const ProcessResult second = run_process({fixture_bench, {"--bench"}, shard_env(2, 1)});
    EXPECT_NE(second.out.find("test bench::iter_long_name "), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("0 ignored; 1 measured; 2 filtered out"), std::string::npos) << second.out;
}

// Each row must end with status 101, its exact message and empty standard output. No filter is
// passed, so a shard that was accepted by mistake would show up as a report there.
TEST(EngineShards, MalformedVariablesAreRefusedBeforeAnythingRuns) {
    const std::string status_file = temp_path("status");
    struct Row {
        Env env;
        std::string err;
    };
    // A count of zero is refused but an index of zero is valid, hence the two wordings.
    const std::string bad_total = ", should be a positive integer\n";
    const std::string bad_index = ", should be a non-negative integer\n";
    // The rows cover a missing partner, zero, words, an empty value, signs and spaces around a
    // digit, and the first index past the end, 4 of 4.
    const std::vector<Row> rows = {
        {{{"TEST_TOTAL_SHARDS", "4"}}, "error: TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not\n"},
        {{{"TEST_SHARD_INDEX", "0"}}, "error: TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not\n"},
        {shard_env(0, 0), "error: TEST_TOTAL_SHARDS is `0`" + bad_total},
        {{{"TEST_TOTAL_SHARDS", "four"}, {"TEST_SHARD_INDEX", "0"}}, "error: TEST_TOTAL_SHARDS is `four`" + bad_total},
        {{{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", "0"}}, "error: TEST_TOTAL_SHARDS is ``" + bad_total},
        {{{"TEST_TOTAL_SHARDS", "+4"}, {"TEST_SHARD_INDEX", "0"}}, "error: TEST_TOTAL_SHARDS is `+4`" + bad_total},
        {{{"TEST_TOTAL_SHARDS", " 4"}, {"TEST_SHARD_INDEX", "0"}}, "error: TEST_TOTAL_SHARDS is ` 4`" + bad_total},
        {{{"TEST_TOTAL_SHARDS", "-4"}, {"TEST_SHARD_INDEX", "0"}}, "error: TEST_TOTAL_SHARDS is `-4`" + bad_total},
        {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "x"}}, "error: TEST_SHARD_INDEX is `x`" + bad_index},
        {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "+1"}}, "error: TEST_SHARD_INDEX is `+1`" + bad_index},
        {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "1 "}}, "error: TEST_SHARD_INDEX is `1 `" + bad_index},
        {shard_env(4, 4), "error: TEST_SHARD_INDEX is `4`, should be less than TEST_TOTAL_SHARDS (4)\n"},
    };
    // Taken by value because the status file variable is appended to the row's environment, and
    // `rows` is const.
    for (Row row : rows) {
        row.env.emplace_back("TEST_SHARD_STATUS_FILE", status_file);
        const ProcessRequest request{fixture_many, {}, row.env};
        SCOPED_TRACE(describe(request));
        const ProcessResult result = run_process(request);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.status, 101);
        EXPECT_FALSE(fs::exists(status_file)) << "nothing is done for a refused shard";
    }
}

TEST(EngineFiles, TheStatusFileIsTouchedForTheRun) {
    const std::string status_file = temp_path("status");
    Env env = shard_env(2, 1);
    env.emplace_back("TEST_SHARD_STATUS_FILE", status_file);
    const ProcessResult result = run_process({fixture_many, {"-q"}, env});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::exists(status_file));
    // The fallback "?" keeps a file that cannot be read from passing as an empty one.
    EXPECT_EQ(read_file(status_file).value_or("?"), "");

    // The file made by the first run stands where a folder is needed, which gives error 20 instead
    // of 2; this run therefore has to come second. It sets no shard count or index, so the status
    // file is handled without them too.
    const ProcessResult missing_folder =
        run_process({fixture_many, {"-q"}, {{"TEST_SHARD_STATUS_FILE", status_file + "/not_a_folder/status"}}});
    EXPECT_EQ(missing_folder.out, "");
    EXPECT_EQ(missing_folder.err, "error: TEST_SHARD_STATUS_FILE: cannot create " + status_file +
                                      "/not_a_folder/status: Not a directory (os error 20)\n");
    EXPECT_EQ(missing_folder.status, 101);
}

// The three runs share one path, and the stopped run comes last because it leaves the file behind.
TEST(EngineFiles, ThePrematureExitFileIsRemovedWhenTheRunEndsPassedOrFailed) {
    const std::string marker = temp_path("premature");
    const ProcessResult passed = run_process({fixture_many, {"-q"}, {{"TEST_PREMATURE_EXIT_FILE", marker}}});
    EXPECT_EQ(passed.status, 0);
    EXPECT_FALSE(fs::exists(marker));
    const ProcessResult failed = run_process({fixture_basic, {"-q"}, {{"TEST_PREMATURE_EXIT_FILE", marker}}});
    EXPECT_EQ(failed.status, 101);
    EXPECT_FALSE(fs::exists(marker));
    // A runner stop (here a malformed thread count) ends the process early: the file stays.
    const ProcessResult stopped = run_process(
        {fixture_many, {"-q"}, {{"TEST_PREMATURE_EXIT_FILE", marker}, {"ORRIN_TEST_THREADS", "zero"}}});
    // The status is the same as for the failed run above, so only the file that remains tells the
    // two endings apart.
    EXPECT_EQ(stopped.status, 101);
    EXPECT_TRUE(fs::exists(marker));
}

// FAIL and GTEST_SKIP return from this function only, so the calling test goes on with its later
// checks. They also need the function to return void.
void expect_valid_junit_file(const std::string& path) {
    const std::string schema = ORRIN_E2E_JUNIT_SCHEMA;
    const auto xmllint = find_program("xmllint");
    if (!xmllint || !fs::exists(schema)) {
        // Any value of CI counts, even an empty one: there a missing tool is a failure instead of
        // a skip.
        if (std::getenv("CI") != nullptr) FAIL() << "xmllint or " << schema << " is missing";
        GTEST_SKIP() << "xmllint or " << schema << " is missing";
    }
    const ProcessResult check = run_process({*xmllint, {"--noout", "--schema", schema, path}, {}});
    EXPECT_EQ(check.status, 0) << check.err;
}

/// A JUnit document with every failure element reduced to `<failure/>`.
std::string without_failure_details(const std::string& document) {
    // The self-closing form comes first, since the second alternative could also start at such a
    // tag and run on to a later closing tag. The lazy body stops at the first closing tag, so
    // neighbouring failures stay separate; the dot matches no line break, so a body must stand on
    // one line.
    static const std::regex failure(R"(<failure[^>]*/>|<failure[^>]*>.*?</failure>)");
    return std::regex_replace(document, failure, "<failure/>");
}

// Runs the same tests with the junit report, with the pretty report and without the file. The
// first run ties the file to standard output, and its content then serves as the expected document
// for the second.
TEST(EngineFiles, XmlOutputFileHoldsTheJunitDocumentOfTheRun) {
    const std::string xml = temp_path("test.xml");
    Env env = preview();
    env.emplace_back("XML_OUTPUT_FILE", xml);

    // Beside --format junit the file is the document on standard output, with
    // each failure's message and report text and each test's measured time.
    const std::vector<std::string> junit = {"-Z", "unstable-options", "--format=junit", "--skip", "odd_bytes",
                                          "--test-threads=1"};
    const ProcessResult both = run_process({fixture_basic, junit, env});
    EXPECT_EQ(both.status, 101);
    ASSERT_TRUE(fs::exists(xml));
    EXPECT_EQ(without_failure_details(normalise_junit_times(read_file(xml).value_or(""))),
              without_failure_details(normalise_junit_times(both.out)));
    EXPECT_NE(read_file(xml).value_or("").find("<failure message=\"assertion `left == right` failed: sum\""),
              std::string::npos);
    expect_valid_junit_file(xml);

    // Kept in memory because the file is removed next, so that the later comparison cannot read
    // the first run's document.
    const std::string beside_junit = read_file(xml).value_or("");
    // Beside the pretty report (no preview needed) the file holds the same
    // document, and the console report is the one written without the file.
    fs::remove(xml);
    const std::vector<std::string> serial = {"--skip", "odd_bytes", "--test-threads=1"};
    const ProcessResult pretty = run_process({fixture_basic, serial, {{"XML_OUTPUT_FILE", xml}}});
    const ProcessResult without = run_process({fixture_basic, serial, {}});
    EXPECT_EQ(pretty.status, 101);
    EXPECT_EQ(normalise(pretty.out), normalise(without.out));
    // Both sides come from the file, so the failure details have to agree as well and only the
    // times are evened out.
    EXPECT_EQ(normalise_junit_times(read_file(xml).value_or("")), normalise_junit_times(beside_junit));
    for (const auto& entry : fs::directory_iterator(fs::path(xml).parent_path())) {
        EXPECT_EQ(entry.path().string().find(xml + ".tmp"), std::string::npos) << "temporary file left behind";
    }
}

TEST(EngineFiles, AnUnwritableXmlOutputFileIsAnOutputError) {
    // The folder is never created, so the temporary file beside the target fails with error 2.
    const std::string xml = temp_path("missing") + "/test.xml";
    const ProcessResult result = run_process({fixture_many, {"-q", "t001"}, {{"XML_OUTPUT_FILE", xml}}});
    EXPECT_EQ(result.err, "error: io error when running tests: cannot create a temporary file beside " + xml +
                              ": No such file or directory (os error 2)\n");
    EXPECT_EQ(result.status, 101);
}

// The first run shows the variable selecting a test by itself. The second names a different test
// on the command line and runs that one alone: joining the two filters would run two tests, and
// requiring both would run none.
TEST(EngineFilter, TheEnginesFilterAppliesWhenTheCommandLineHasNone) {
    check_run({fixture_many, {"--test-threads=1"}, {{"TESTBRIDGE_TEST_ONLY", "many::t100"}}},
              {running(1) + "test many::t100 ... ok\n" + summary(1, 199), "", 0});
    check_run({fixture_many, {"--test-threads=1", "many::t200"}, {{"TESTBRIDGE_TEST_ONLY", "many::t100"}}},
              {running(1) + "test many::t200 ... ok\n" + summary(1, 199), "", 0});
}

}  // namespace
}  // namespace orrin::e2e
