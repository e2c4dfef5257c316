// fixture_overlaps: tests that must not overlap never do (each test notes the
// conflicting tests that held the process beside it and fails then), tests that
// may overlap do (pairs that wait for each other), on any number of threads;
// tags select tests through ORRIN_TEST_TAGS and appear in the JSON listing and
// events of the tagged tests alone; a malformed ORRIN_TEST_TAGS is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

constexpr const char* fixture_overlaps = ORRIN_E2E_FIXTURE_OVERLAPS;
constexpr const char* overlaps_source = "tests/fixtures/fixture_overlaps.cpp";

// The 15 tests that can run on one thread, without the two pairs that wait for each other. Keep
// them in byte order: the sorted comparison and the run on one thread both depend on it.
const std::vector<std::string> serial_tests = {
    "db_1", "db_2",   "db_3",   "db_4",   "db_and_file", "exclusive_1", "exclusive_2", "file_1",
    "file_2", "free_1", "free_2", "free_3", "free_4",      "free_5",      "free_6",
};

TEST(Overlaps, ConflictingTestsNeverOverlapWhileOthersRunSideBySide) {
    std::vector<std::string> all_results;
    // The waiting pairs go in first since "a_" and "b_" sort before "db_", so all_results is
    // already in sorted order. With the 15 tests below that makes 19.
    for (const char* test : {"a_meets_b_1", "a_meets_b_2", "b_meets_a_1", "b_meets_a_2"}) {
        all_results.push_back(std::string("test overlap::") + test + " ... ok");
    }
    for (const std::string& test : serial_tests) all_results.push_back("test overlap::" + test + " ... ok");
    // Starts at two threads because the pairs need a partner running at the same time. Three
    // thread counts with three rounds each give nine runs, and so more chances for a bad schedule
    // to show.
    for (const std::string threads : {"2", "3", "8"}) {
        for (int round = 0; round < 3; ++round) {
            const ProcessRequest request(fixture_overlaps, {"--test-threads", threads});
            // The round is part of the trace because the command is the same in all three rounds.
            SCOPED_TRACE(describe(request) + ", round " + std::to_string(round));
            const ProcessResult result = run_process(request);
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_NE(normalise(result.out)
                          .find("\ntest result: ok. 19 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                                "finished in S.SSs\n"),
                      std::string::npos)
                << result.out;
            // Line for line: every test once, passed, in whatever order they finished.
            std::vector<std::string> lines;
            // Reads the raw output, as the result lines hold no times or positions that need
            // normalising.
            std::istringstream stream(result.out);
            for (std::string line; std::getline(stream, line);) {
                // Keeps the result lines and drops the header, the blank lines and the summary,
                // which would not match all_results.
                if (line.starts_with("test overlap::")) lines.push_back(line);
            }
            std::sort(lines.begin(), lines.end());
            // Compares whole vectors, so a test that is missing, reported twice or failed shows up
            // here as a differing line.
            EXPECT_EQ(lines, all_results) << result.out;
        }
    }
}

// Shows that the check inside the fixture can fail at all: without it, a clean result in the test
// above would prove little. The two tests selected here share a resource without claiming it, so
// with two threads they may run together and must report that.
TEST(Overlaps, TheNotesCatchTestsThatShareAResourceWithoutClaimingIt) {
    const ProcessRequest request(fixture_overlaps, {"--test-threads", "2", "unclaimed"},
                                 {{"FIXTURE_OVERLAPS_UNCLAIMED", "1"}});
    SCOPED_TRACE(describe(request));
    const ProcessResult result = run_process(request);
    EXPECT_EQ(result.status, 101);
    // Either test may be the one that notices, hence [12] on both sides, and the times are matched
    // as any digits. The first test has a start and an end while the second has just a start.
    const std::regex overlap(R"(unclaimed_[12] \(held since [0-9]+us to [0-9]+us\) overlapped )"
                             R"(unclaimed_[12] \(held since [0-9]+us\))");
    EXPECT_TRUE(std::regex_search(result.out, overlap)) << result.out;
    // Status 101 alone would not tell why the run failed, so this rules out a failure caused by a
    // test that never met its partner.
    EXPECT_EQ(result.out.find("ran without its partner"), std::string::npos) << result.out;
}

TEST(Overlaps, ADeclaredTagNoSelectionCouldNameEndsTheRunNamingTheTest) {
    // The empty argument list is an ordinary run. Listing and running must both stop with the same
    // error and nothing on standard output, here because the tag "two words" contains a space.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, std::vector<std::string>{}}) {
        check_run({fixture_overlaps, args, {{"FIXTURE_OVERLAPS_BAD_TAG", "1"}}},
                  {"",
                   "error: test overlap::bad tag has the tag \"two words\": a tag is made of letters, digits and "
                   "\"_-.:\"\n",
                   101},
                  overlaps_source);
    }
}

// One thread cannot run the pairs that wait for each other, so "!meet" leaves them out: 19 - 4 =
// 15 tests run. The expected lines follow serial_tests as written, which is what checks the order.
TEST(Overlaps, OneThreadRunsInNameOrderWithTheLineBeforeEachTest) {
    std::string out = "\nrunning 15 tests\n";
    for (const std::string& test : serial_tests) out += "test overlap::" + test + " ... ok\n";
    out += "\ntest result: ok. 15 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; finished in S.SSs\n\n";
    check_run({fixture_overlaps, {"--test-threads", "1"}, {{"ORRIN_TEST_TAGS", "!meet"}}}, {out, "", 0},
              overlaps_source);
}

TEST(Overlaps, TagsSelectTestsInTheListingAndTheRun) {
    struct Case {
        std::string tags;
        std::vector<std::string> listed;
    };
    // The first four rows show how items combine. Plain tags add up: "network,slow" takes a test
    // that has either one. An item with "!" takes tests away again: free_3 is both slow and
    // network, so "slow" lists it and "slow,!network" does not. With just "!" items the selection
    // starts from all 19 tests, and the fourth row keeps 11. A tag that no test has is no error;
    // it lists nothing and ends with status 0.
    const std::vector<Case> cases = {
        {"slow", {"db_4", "exclusive_2", "free_3"}},
        {"slow,!network", {"db_4", "exclusive_2"}},
        {"network,slow", {"db_4", "exclusive_2", "free_3", "free_4"}},
        {"!meet,!slow,!network",
         {"db_1", "db_2", "db_3", "db_and_file", "exclusive_1", "file_1", "file_2", "free_1", "free_2", "free_5",
          "free_6"}},
        {"unknown", {}},
        {"", {"a_meets_b_1", "a_meets_b_2", "b_meets_a_1", "b_meets_a_2", "db_1", "db_2", "db_3", "db_4",
              "db_and_file", "exclusive_1", "exclusive_2", "file_1", "file_2", "free_1", "free_2", "free_3",
              "free_4", "free_5", "free_6"}},
    };
    for (const Case& row : cases) {
        // The terse listing has no blank line or total after the names, so the expected text is
        // just the lines joined.
        std::string listed;
        for (const std::string& test : row.listed) listed += "overlap::" + test + ": test\n";
        check_run({fixture_overlaps, {"--list", "--format", "terse"}, {{"ORRIN_TEST_TAGS", row.tags}}},
                  {listed, "", 0}, overlaps_source);
    }
    // A name filter and a tag selection both apply.
    check_run({fixture_overlaps, {"--test-threads", "1", "free"}, {{"ORRIN_TEST_TAGS", "network"}}},
              {"\nrunning 2 tests\ntest overlap::free_3 ... ok\ntest overlap::free_4 ... ok\n"
               "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 17 filtered out; finished in S.SSs\n\n",
               "", 0},
              overlaps_source);
}

TEST(Overlaps, MalformedTagSelectionsAreRefusedBeforeAnythingIsWritten) {
    // Each value breaks a different rule or the same one in another place: an empty item between
    // or after commas, "!" without a tag, a space after the comma or inside a tag, one tag both
    // wanted and excluded, and a character that tags may not contain.
    const std::vector<std::string> malformed = {",", "slow,", "!", "slow, !network", "a b", "slow,!slow", "x;y"};
    for (const std::string& value : malformed) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--list"}, std::vector<std::string>{"--test-threads", "2"}}) {
            // The same value is tried with a listing and with a run, so neither may begin its
            // output before the selection has been read.
            const ProcessRequest request(fixture_overlaps, args, {{"ORRIN_TEST_TAGS", value}});
            SCOPED_TRACE(describe(request));
            const ProcessResult result = run_process(request);
            EXPECT_EQ(result.status, 101);
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(result.err.starts_with("error: ORRIN_TEST_TAGS must be tags separated by \",\"")) << result.err;
            // The message must quote the value exactly as it was given, spaces and commas
            // included.
            EXPECT_NE(result.err.find("(was \"" + value + "\": "), std::string::npos) << result.err;
            // The first newline must be the last character, so the error is exactly one line. For
            // empty text both sides would be the largest size_t and compare equal; the check of
            // the opening words above excludes that case.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        }
    }
}

TEST(Overlaps, JsonCarriesTagsAndClaimsOnlyForTheTestsThatHaveThem) {
    Env env = preview();
    // Added last on purpose: the selection is replaced further down through env.back().
    env.emplace_back("ORRIN_TEST_TAGS", "network,meet");
    const std::string position = R"("ignore": false, "ignore_message": "", "source_path": ")" +
                                 std::string(overlaps_source) + "\", ";
    // Builds the expected listing event of one test. The columns count from 1: "ORRIN_TEST(" has
    // 11 characters and sizeof adds one for the closing null, so the name starts in column 12. For
    // free_3, 12 + 6 = 18 is the column just after the name. This fits as long as the macro stands
    // at the start of its line in the fixture. The extra text brings its own leading comma.
    const auto discovered = [&](const std::string& name, const std::string& extra) {
        return R"({ "type": "test", "event": "discovered", "name": "overlap::)" + name + "\", " + position +
               "\"start_line\": {line:ORRIN_TEST(" + name + "}, \"start_col\": " +
               std::to_string(sizeof("ORRIN_TEST(")) + ", \"end_line\": {line:ORRIN_TEST(" + name +
               "}, \"end_col\": " + std::to_string(sizeof("ORRIN_TEST(") + name.size()) + extra + " }\n";
    };
    // Both filters apply: "free_" matches six names, but just free_3 and free_4 have one of the
    // selected tags, and a_meets_b_1 has "meet". That makes the total of 3.
    check_run({fixture_overlaps, {"-Z", "unstable-options", "--format", "json", "--list", "a_meets_b_1", "free_"}, env},
              {R"({ "type": "suite", "event": "discovery" })" "\n" +
                   discovered("a_meets_b_1", R"(, "tags": ["meet"], "resource_locks": ["x"])") +
                   discovered("free_3", R"(, "tags": ["slow", "network"])") +
                   discovered("free_4", R"(, "tags": ["network"])") +
                   R"({ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 0, "total": 3, "ignored": 0 })"
                   "\n",
               "", 0},
              overlaps_source);

    // Changes the last entry, ORRIN_TEST_TAGS, and leaves the variables from preview() as they are
    // for the two checks below.
    env.back().second = "";
    // An exclusive test has an "exclusive" field and no list of locks, while free_1, with neither
    // tags nor claims, gets no additional field at all.
    check_run({fixture_overlaps, {"-Z", "unstable-options", "--format", "json", "--list", "exclusive_1", "free_1"}, env},
              {R"({ "type": "suite", "event": "discovery" })" "\n" +
                   discovered("exclusive_1", R"(, "exclusive": true)") + discovered("free_1", "") +
                   R"({ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 0, "total": 2, "ignored": 0 })"
                   "\n",
               "", 0},
              overlaps_source);

    // In a run the tags appear on the event with the result and not on the "started" event, and
    // untagged tests have no "tags" field. Six of 19 tests run, so 13 are filtered out.
    check_run({fixture_overlaps, {"-Z", "unstable-options", "--format", "json", "--test-threads", "1", "free_"}, env},
              {R"({ "type": "suite", "event": "started", "test_count": 6 })" "\n"
               R"({ "type": "test", "event": "started", "name": "overlap::free_1" })" "\n"
               R"({ "type": "test", "name": "overlap::free_1", "event": "ok" })" "\n"
               R"({ "type": "test", "event": "started", "name": "overlap::free_2" })" "\n"
               R"({ "type": "test", "name": "overlap::free_2", "event": "ok" })" "\n"
               R"({ "type": "test", "event": "started", "name": "overlap::free_3" })" "\n"
               R"({ "type": "test", "name": "overlap::free_3", "event": "ok", "tags": ["slow", "network"] })" "\n"
               R"({ "type": "test", "event": "started", "name": "overlap::free_4" })" "\n"
               R"({ "type": "test", "name": "overlap::free_4", "event": "ok", "tags": ["network"] })" "\n"
               R"({ "type": "test", "event": "started", "name": "overlap::free_5" })" "\n"
               R"({ "type": "test", "name": "overlap::free_5", "event": "ok" })" "\n"
               R"({ "type": "test", "event": "started", "name": "overlap::free_6" })" "\n"
               R"({ "type": "test", "name": "overlap::free_6", "event": "ok" })" "\n"
               R"({ "type": "suite", "event": "ok", "passed": 6, "failed": 0, "ignored": 0, "measured": 0, )"
               R"("filtered_out": 13, "exec_time": SECS })" "\n",
               "", 0},
              overlaps_source);
}

}  // namespace
}  // namespace orrin::e2e
