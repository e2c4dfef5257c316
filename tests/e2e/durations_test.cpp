// Shards balanced by an earlier run's durations (ORRIN_TEST_DURATIONS): every
// shard of a table of reports, listed and run as separate processes; the
// refusals; the fall-back to positions; nothing changes without shards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

namespace fs = std::filesystem;

// The build passes the fixture's path in as a macro. The tests below start it as a child process,
// so settings reach it only through arguments and environment.
constexpr const char* fixture_durations = ORRIN_E2E_FIXTURE_DURATIONS;

// The fixture's complete set of tests, in name order. The expected tables lean on this order
// twice: equal durations are ordered by name, and sharding by position counts along it from 0.
const std::vector<std::string> all_tests = {"alpha", "bravo", "charlie", "delta", "echo",
                                            "foxtrot", "golf", "hotel", "india"};

// Shard indexes count from 0, so sharded(3, 1, path) asks for the middle shard of three. The
// variables come back as a plain list, to which callers append further ones.
Env sharded(int count, int index, const std::string& durations) {
    return {{"TEST_TOTAL_SHARDS", std::to_string(count)},
            {"TEST_SHARD_INDEX", std::to_string(index)},
            {"ORRIN_TEST_DURATIONS", durations}};
}

/// The listing of the fixture's tests by short name, in this order.
std::string listing(const std::vector<std::string>& names) {
    // The blank line before the total belongs to the tests above it, so an empty shard lists only
    // "0 tests, 0 benchmarks". One test gives the singular "1 test".
    std::string text;
    for (const std::string& name : names) text += "durations::" + name + ": test\n";
    if (!names.empty()) text += "\n";
    return text + std::to_string(names.size()) + (names.size() == 1 ? " test" : " tests") + ", 0 benchmarks\n";
}

/// A JUnit document as the runner writes it, with these seconds per short name.
std::string junit(const std::vector<std::pair<std::string, std::string>>& times) {
    // The seconds are pasted in as text, so a caller controls their exact spelling, such as "0"
    // for a test that was not measured. Names are not escaped and must hold no XML special
    // characters. Everything up to the final newline is one line.
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test")"
                       R"( id="0" errors="0" failures="0" tests=")" +
                       std::to_string(times.size()) + R"(" skipped="0" >)";
    for (const auto& [name, seconds] : times) {
        text += R"(<testcase classname="durations" name=")" + name + R"(" time=")" + seconds + R"("/>)";
    }
    return text + "<system-out /><system-err /></testsuite></testsuites>\n";
}

/// A JSON event stream as the runner writes it with --report-time.
std::string json_stream(const std::vector<std::pair<std::string, std::string>>& times) {
    // Each test gives two events, and only the second carries exec_time, so a reader has to accept
    // test events without a duration. The name holds the full path here, where the JUnit form
    // splits it into classname and name.
    std::string text = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                       std::to_string(times.size()) + " }\n";
    for (const auto& [name, seconds] : times) {
        text += "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"durations::" + name + "\" }\n";
        text += "{ \"type\": \"test\", \"name\": \"durations::" + name + "\", \"event\": \"ok\", \"exec_time\": " +
                seconds + " }\n";
    }
    return text;
}

// The position in shards is the shard's index and its size is the shard count, so adding a list to
// a row also changes the TEST_TOTAL_SHARDS its processes get.
struct ShardRow {
    std::string title;
    std::string durations;  // the path
    std::vector<std::string> args;
    std::vector<std::vector<std::string>> shards;  // each shard's tests in run order
};

// Writes the report files as it builds the table, so the paths in the rows exist by the time a
// child process reads them.
std::vector<ShardRow> shard_rows() {
    const std::string directory = temp_path("durations_directory");
    fs::create_directories(directory);
    // The later file knows alpha shorter: the longest duration counts, not the last read.
    std::ofstream(directory + "/1.xml") << junit({{"alpha", "6"}, {"charlie", "1"}});
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // disk before any process starts. Merged, the known times are alpha 6, bravo 5 and charlie 1,
    // with a median of 5 for the other six tests; both shards then come to 21 seconds.
    std::ofstream(directory + "/2.json") << json_stream({{"alpha", "1"}, {"bravo", "5"}});
    // A text file named directly is refused as neither format, so this row passes only if the
    // directory's other files are passed over.
    std::ofstream(directory + "/test.log") << "not a report, and not read\n";

    // The known times 1, 2, 3 and 9 have two middle values, and the lower one, 2, stands for each
    // unknown test. Longest first, each test goes to the shard with the least so far: alpha (9) to
    // shard 0, delta (3) to 1, charlie and echo (2 each) to 2, foxtrot to 1, golf to 2, hotel to
    // 1, india to 2, and bravo (1) to 1. The totals are 9, 8 and 8.
    const std::string known_and_unknown =
        write_temp_file(junit({{"alpha", "9"}, {"bravo", "1"}, {"charlie", "2"}, {"delta", "3"}}));
    // The eight short tests add up to 8 seconds against golf's 100, so on one thread golf stays
    // alone. With four threads golf holds only one of them, and its shard has three more for
    // one-second tests.
    const std::string one_long = write_temp_file(
        junit({{"alpha", "1"}, {"bravo", "1"}, {"charlie", "1"}, {"delta", "1"}, {"echo", "1"}, {"foxtrot", "1"},
               {"golf", "100"}, {"hotel", "1"}, {"india", "1"}}));
    // On a tie the lower shard takes the test: in the JSON row both shards stand at 0.9 when golf
    // comes up, and shard 0 gets it. Skipping "e" leaves alpha (9) and bravo (1) as the known
    // tests, so the unknown ones count 1 and bravo sorts among them by name; at the full table's
    // median of 2 it would come last.
    return {
        {"JUnit: unknown tests count as the median of the known ones",
         known_and_unknown,
         {},
         {{"alpha"}, {"delta", "foxtrot", "hotel", "bravo"}, {"charlie", "echo", "golf", "india"}}},
        {"a JSON stream, every test known, ties by name",
         write_temp_file(json_stream({{"alpha", "0.5"}, {"bravo", "0.4"}, {"charlie", "0.3"}, {"delta", "0.3"},
                                      {"echo", "0.2"}, {"foxtrot", "0.1"}, {"golf", "0.1"}, {"hotel", "0.05"},
                                      {"india", "0.05"}})),
         {},
         {{"alpha", "delta", "foxtrot", "golf"}, {"bravo", "charlie", "echo", "hotel", "india"}}},
        {"a directory: documents merged, a test seen twice keeps its longest duration",
         directory,
         {},
         {{"alpha", "echo", "golf", "india"}, {"bravo", "delta", "foxtrot", "hotel", "charlie"}}},
        {"one test longer than all the others together",
         one_long,
         {},
         {{"golf"}, {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "hotel", "india"}}},
        {"four threads a shard: the long test's shard fills its other threads",
         one_long,
         {"--test-threads=4"},
         {{"golf", "bravo", "delta", "foxtrot"}, {"alpha", "charlie", "echo", "hotel", "india"}}},
        {"a skip: only the selected tests are balanced, the unknown at the median of the selected known",
         known_and_unknown,
         {"--skip", "e"},
         {{"alpha"}, {"bravo", "foxtrot", "golf", "india"}}},
        {"more shards than tests",
         known_and_unknown,
         {},
         {{"alpha"}, {"delta"}, {"charlie"}, {"echo"}, {"foxtrot"}, {"golf"}, {"hotel"}, {"india"}, {"bravo"}, {}, {}}},
    };
}

// Each shard is a separate process that works out the whole division by itself, so the shards fit
// together only if every process reaches the same answer from the same report.
TEST(DurationShards, EveryShardListsItsPartLongestFirstAndTogetherTheyHoldEachTestOnce) {
    for (const ShardRow& row : shard_rows()) {
        SCOPED_TRACE(row.title);
        const int count = static_cast<int>(row.shards.size());
        // Counts names from the expected table, which the comparison of listings ties to the real
        // output. It guards the table too: a name left out or entered twice fails here.
        std::map<std::string, int> seen;
        for (int index = 0; index < count; ++index) {
            std::vector<std::string> args = row.args;
            args.push_back("--list");
            const ProcessResult listed = run_process({fixture_durations, args, sharded(count, index, row.durations)});
            EXPECT_EQ(listed.out, listing(row.shards[static_cast<std::size_t>(index)])) << "shard " << index;
            EXPECT_EQ(listed.status, 0);
            for (const std::string& name : row.shards[static_cast<std::size_t>(index)]) ++seen[name];
        }
        // A skip leaves tests out on purpose, so the check for completeness is limited to rows
        // without arguments. Looking up a name that was never counted gives 0, which fails as it
        // should.
        if (row.args.empty()) {
            for (const std::string& name : all_tests) EXPECT_EQ(seen[name], 1) << name;
        }
    }
}

// One thread makes the order of the result lines the order of running. The times are those of the
// first table row, so shard 1 holds delta, foxtrot, hotel and bravo, and the other five of the
// nine tests count as filtered out.
TEST(DurationShards, AShardRunsItsTestsInTheListedOrder) {
    const std::string durations =
        write_temp_file(junit({{"alpha", "9"}, {"bravo", "1"}, {"charlie", "2"}, {"delta", "3"}}));
    check_run({fixture_durations, {"--test-threads=1"}, sharded(3, 1, durations)},
              {"\nrunning 4 tests\ntest durations::delta ... ok\ntest durations::foxtrot ... ok\n"
               "test durations::hotel ... ok\ntest durations::bravo ... ok\n\n"
               "test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; finished in S.SSs\n\n",
               "", 0});
    // Shuffled, the shard holds the same tests.
    const ProcessResult shuffled =
        run_process({fixture_durations, {"--test-threads=1", "-Z", "unstable-options", "--shuffle-seed=7"},
                     [&] {
                         // The lambda lets the extra variable be appended while the request is
                         // still being built in place.
                         Env env = sharded(3, 1, durations);
                         env.emplace_back("ORRIN_PREVIEW_FEATURES", "1");
                         return env;
                     }()});
    EXPECT_EQ(shuffled.status, 0) << shuffled.err;
    // Only membership is checked, as a shuffle may put the four in another order. The loop
    // variable is a std::string so that the names can be joined with +.
    for (const std::string name : {"delta", "foxtrot", "hotel", "bravo"}) {
        EXPECT_NE(shuffled.out.find("test durations::" + name + " ... ok"), std::string::npos) << name;
    }
    EXPECT_NE(shuffled.out.find("4 passed"), std::string::npos);
}

// The prediction goes to standard error, which keeps the listing on standard output the same for
// whoever parses it.
TEST(DurationShards, ListingPredictsTheShardsTotalOnStandardError) {
    const std::string durations =
        write_temp_file(junit({{"alpha", "9"}, {"bravo", "1"}, {"charlie", "2"}, {"delta", "3"}}));
    const ProcessResult listed = run_process({fixture_durations, {"--list"}, sharded(3, 1, durations)});
    // delta 3, foxtrot 2, hotel 2 and bravo 1 make 8 seconds; the slowest shard is the one with
    // alpha alone, at 9. Without --test-threads the listing counts one thread.
    EXPECT_EQ(listed.err, "predicted: shard 1 of 3 runs 4 tests in 8.000s on 1 thread (slowest shard: 9.000s)\n");
    const ProcessResult threads =
        run_process({fixture_durations, {"--list", "--test-threads=2"}, sharded(3, 0, durations)});
    // A shard's time is that of its busiest thread, not the sum of its tests: alpha fills one
    // thread for 9 seconds while the other two tests fit on the second.
    EXPECT_EQ(threads.err, "predicted: shard 0 of 3 runs 3 tests in 9.000s on 2 threads (slowest shard: 9.000s)\n");
    // A run prints no prediction.
    const ProcessResult ran = run_process({fixture_durations, {"-q"}, sharded(3, 1, durations)});
    EXPECT_EQ(ran.err, "");
}

TEST(DurationShards, UnreadableOrMalformedDurationsAreRefusedBeforeAnythingRuns) {
    const std::string missing = temp_path("no_such_report.xml");
    const std::string truncated = write_temp_file("<testsuites><testsuite name=\"test\">\n<testcase name=\"x\"");
    const std::string no_time = write_temp_file("<testsuites>\n<testcase classname=\"durations\" name=\"alpha\"/></testsuites>");
    // The exec_time is a quoted string where the stream has a bare number, and the message repeats
    // its text.
    const std::string bad_json = write_temp_file("{ \"type\": \"test\", \"name\": \"durations::alpha\", \"exec_time\": \"1\" }\n");
    const std::string text = write_temp_file("test durations::alpha ... ok\n");
    // One malformed file refuses the whole directory although a.xml beside it is valid, and the
    // message names the file at fault instead of the directory.
    const std::string directory = temp_path("durations_bad_directory");
    fs::create_directories(directory);
    std::ofstream(directory + "/a.xml") << junit({{"alpha", "1"}});
    std::ofstream(directory + "/b.json") << "{ \"type\": \"test\"\n";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {missing, "error: ORRIN_TEST_DURATIONS: cannot read " + missing + ": No such file or directory (os error 2)\n"},
        {truncated, "error: ORRIN_TEST_DURATIONS: " + truncated + ": line 2: an unterminated tag\n"},
        {no_time, "error: ORRIN_TEST_DURATIONS: " + no_time + ": line 2: a testcase without a time\n"},
        {bad_json, "error: ORRIN_TEST_DURATIONS: " + bad_json +
                       ": line 1: an exec_time `1` that is not a number of seconds\n"},
        {text, "error: ORRIN_TEST_DURATIONS: " + text + ": line 1: neither a JUnit document nor a JSON event stream\n"},
        {directory, "error: ORRIN_TEST_DURATIONS: " + directory + "/b.json: line 1: an object that does not end with }\n"},
    };
    for (const auto& [path, error] : rows) {
        SCOPED_TRACE(path);
        // Listing and running must refuse alike; otherwise a listing could show a division that
        // the run would not accept.
        for (const bool list : {false, true}) {
            const std::string status_file = temp_path("status");
            Env env = sharded(2, 0, path);
            // Bazel's sharding protocol has the runner touch this file to show that it supports
            // shards. A refused run must not leave it behind.
            env.emplace_back("TEST_SHARD_STATUS_FILE", status_file);
            const ProcessResult result =
                run_process({fixture_durations, list ? std::vector<std::string>{"--list"} : std::vector<std::string>{}, env});
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, error);
            EXPECT_EQ(result.status, 101);
            EXPECT_FALSE(fs::exists(status_file)) << "nothing is done for a refused shard";
        }
    }
}

// A report that reads well but has nothing to balance by is no error, unlike a malformed one: the
// run warns and goes on. An empty file and an empty directory count as such reports.
TEST(DurationShards, DurationsThatKnowNoSelectedTestWarnAndShardByPosition) {
    const std::string strangers = write_temp_file(junit({{"zulu", "3"}}));
    // A run without --report-time writes time="0": it measured nothing.
    const std::string unmeasured = write_temp_file(junit({{"alpha", "0"}, {"bravo", "0"}}));
    const std::string empty = temp_path("empty_directory");
    fs::create_directories(empty);
    const std::string empty_file = write_temp_file("");
    for (const std::string& path : {strangers, unmeasured, empty, empty_file}) {
        SCOPED_TRACE(path);
        const ProcessResult by_position = run_process({fixture_durations, {"--list"}, sharded(2, 1, "")});
        Env env = sharded(2, 1, path);
        const ProcessResult listed = run_process({fixture_durations, {"--list"}, env});
        // By position, shard 1 of 2 takes the odd places counted from 0: bravo 1, delta 3, foxtrot
        // 5 and hotel 7.
        EXPECT_EQ(listed.out, listing({"bravo", "delta", "foxtrot", "hotel"}));
        EXPECT_EQ(listed.err, "warning: ORRIN_TEST_DURATIONS: " + path +
                                  " records no duration of a selected test; shards are taken by position\n");
        EXPECT_EQ(listed.status, 0);
    }
}

TEST(DurationShards, ABalancedRunRecordsItsDurationsForTheNextOne) {
    // The console shows no times; the JUnit document for the engine has them,
    // also when the shards fell back to positions, so that the next run can balance.
    const std::string empty = temp_path("no_durations_yet");
    fs::create_directories(empty);
    const std::string xml = temp_path("next.xml");
    Env env = sharded(2, 0, empty);
    // Bazel's variable for the JUnit document. The same file is handed back below as the durations
    // of the next run.
    env.emplace_back("XML_OUTPUT_FILE", xml);
    const ProcessResult ran = run_process({fixture_durations, {"--test-threads=1"}, env});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out.find("s>"), std::string::npos) << ran.out;
    const std::string document = read_file(xml).value_or("");
    // alpha is at position 0 and so falls to shard 0 of 2 when sharding is by position. Only the
    // start of its time is compared, since the measured digits differ from run to run.
    EXPECT_NE(document.find("<testcase classname=\"durations\" name=\"alpha\" time=\"0."), std::string::npos)
        << document;
    EXPECT_EQ(document.find("time=\"0\""), std::string::npos) << document;
    const ProcessResult next = run_process({fixture_durations, {"--list"}, sharded(2, 0, xml)});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // prediction in place of the fall-back warning shows that the recorded times were usable; the
    // numbers after it vary.
    EXPECT_EQ(next.err.rfind("predicted: shard 0 of 2 runs ", 0), 0u) << next.err;
}

TEST(DurationShards, WithoutShardsTheSettingIsNotRead) {
    // A sharded run given an unreadable path ends with status 101, so the success expected here
    // shows that the path is not opened without shards.
    const std::string missing = temp_path("never_read.xml");
    const ProcessResult plain = run_process({fixture_durations, {"--test-threads=1"}, {}});
    const ProcessResult with_setting =
        run_process({fixture_durations, {"--test-threads=1"}, {{"ORRIN_TEST_DURATIONS", missing}}});
    // Both outputs are normalised because the elapsed time in the summary differs between two
    // runs.
    EXPECT_EQ(normalise(with_setting.out), normalise(plain.out));
    EXPECT_EQ(with_setting.err, "");
    EXPECT_EQ(with_setting.status, 0);
}

}  // namespace
}  // namespace orrin::e2e
