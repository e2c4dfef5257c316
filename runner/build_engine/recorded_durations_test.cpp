#include "runner/build_engine/recorded_durations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/os.h"

namespace orrin {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const std::string junit_document =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="4" skipped="0" >)"
    R"(<testcase classname="suite" name="fast" time="0.000125"/>)"
    R"(<testcase classname="suite" name="slow &amp; &lt;odd&gt;" time="2.5"><failure type="assert"/>)"
    R"(<system-out><![CDATA[<testcase classname="x" name="inside output" time="9"/>]]></system-out></testcase>)"
    R"(<testcase classname="main" name="top" time="1"/>)"
    R"(<testcase classname="suite" name="unmeasured" time="0"/>)"
    R"(<testcase classname="benchmark::suite" name="bench" time="0.5" />)"
    R"(<system-out /><system-err /></testsuite></testsuites>)";

const std::string json_stream =
    "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
    "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"suite::fast\" }\n"
    "{ \"type\": \"test\", \"name\": \"suite::fast\", \"event\": \"ok\", \"exec_time\": 0.003 }\n"
    "{ \"type\": \"test\", \"name\": \"say \\\"\\u00e9\\\"\", \"event\": \"failed\", \"exec_time\": 1.5, "
    "\"stdout\": \"a\\nb\" }\n"
    "{ \"type\": \"test\", \"name\": \"skipped\", \"event\": \"ignored\" }\n"
    "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 1, \"exec_time\": 4.5 }\n";

TEST(RecordedDurations, ReadsTheJunitDocumentsTestcases) {
    RecordedDurations recorded;
    ASSERT_TRUE(read_durations_document(junit_document, recorded).has_value());
    const std::map<std::pair<std::string, std::string>, Duration> expected = {
        {{"suite", "fast"}, microseconds(125)},
        {{"suite", "slow & <odd>"}, milliseconds(2500)},
        {{"main", "top"}, milliseconds(1000)},
    };
    EXPECT_EQ(recorded.by_junit_case, expected);
    EXPECT_TRUE(recorded.by_name.empty());
}

TEST(RecordedDurations, ReadsTheJsonStreamsFinishedTests) {
    RecordedDurations recorded;
    ASSERT_TRUE(read_durations_document(json_stream, recorded).has_value());
    const std::map<std::string, Duration, std::less<>> expected = {
        {"suite::fast", milliseconds(3)},
        {"say \"\xC3\xA9\"", milliseconds(1500)},
    };
    EXPECT_EQ(recorded.by_name, expected);
}

TEST(RecordedDurations, ATestSeenTwiceKeepsItsLongestDurationInEitherOrder) {
    const std::string shorter = R"(<testsuites><testcase classname="s" name="t" time="0.25"/></testsuites>)";
    const std::string longer = R"(<testsuites><testcase classname="s" name="t" time="0.75"/></testsuites>)";
    for (const auto& [first, second] : {std::pair(shorter, longer), std::pair(longer, shorter)}) {
        RecordedDurations recorded;
        ASSERT_TRUE(read_durations_document(first, recorded).has_value());
        ASSERT_TRUE(read_durations_document(second, recorded).has_value());
        EXPECT_EQ(recorded.by_junit_case.at({"s", "t"}), milliseconds(750));
    }
}

TEST(RecordedDurations, AnEmptyDocumentRecordsNothing) {
    for (const std::string document : {"", " \n\n"}) {
        RecordedDurations recorded;
        EXPECT_TRUE(read_durations_document(document, recorded).has_value());
        EXPECT_TRUE(recorded.by_name.empty() && recorded.by_junit_case.empty());
    }
}

TEST(RecordedDurations, RefusesMalformedDocumentsWithTheLine) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"plain text\n", "line 1: neither a JUnit document nor a JSON event stream"},
        {"<testsuites>\n<testcase name=\"t\"/>\n</testsuites>", "line 2: a testcase without a time"},
        {"<testsuites>\n<testcase time=\"1\"/>\n</testsuites>", "line 2: a testcase without a name"},
        {"<testsuites><testcase name=\"t\" time=\"fast\"/></testsuites>",
         "line 1: a testcase time `fast` that is not a number of seconds"},
        {"<testsuites><testcase name=\"t\" time=\"-1\"/></testsuites>",
         "line 1: a testcase time `-1` that is not a number of seconds"},
        {"<testsuites><testcase name=\"t&bogus;\" time=\"1\"/></testsuites>", "line 1: an unknown character reference"},
        {"<testsuites>\n<testcase name=\"t\" time=\"1\"/>", "line 2: an element <testsuites> that is never closed"},
        {"<testsuites>\n<testcase name=\"t\" time=\"1", "line 2: an unterminated attribute value"},
        {"<testsuites><![CDATA[ never ends", "line 1: an unterminated CDATA section"},
        {"<testsuites></testsuite>", "line 1: a closing tag </testsuite> that closes nothing open"},
        {"{ \"type\": \"test\" }\n{ \"type\": \"test\", \"name\": \"t\", \"exec_time\": \"1\" }\n",
         "line 2: an exec_time `1` that is not a number of seconds"},
        {"{ \"type\": \"test\" }\nnot json\n", "line 2: not a JSON object"},
        {"{ \"type\": \"test\" } trailing\n", "line 1: text after the object"},
        {"{ \"type\": \"te\n", "line 1: an unterminated string"},
        {"{ \"name\": \"\\q\" }\n", "line 1: an unknown escape \\q"},
        {"{ \"nested\": { \"a\": 1 } }\n", "line 1: a member value that is neither a string nor a number"},
    };
    for (const auto& [document, reason] : rows) {
        SCOPED_TRACE(document);
        RecordedDurations recorded;
        const auto read = read_durations_document(document, recorded);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), reason);
    }
}

class DurationFiles : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() /
                     ("orrin_durations_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = (directory_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path directory_;
};

TEST_F(DurationFiles, ADirectoryMergesItsXmlAndJsonFilesAndSkipsTheRest) {
    write("shard_1.xml", R"(<testsuites><testcase classname="s" name="t" time="0.5"/></testsuites>)");
    write("shard_2.xml", R"(<testsuites><testcase classname="s" name="t" time="0.25"/></testsuites>)");
    write("run.json", "{ \"type\": \"test\", \"name\": \"s::u\", \"event\": \"ok\", \"exec_time\": 2 }\n");
    write("test.log", "not a report");
    const auto recorded = read_recorded_durations(directory_.string());
    ASSERT_TRUE(recorded.has_value()) << recorded.error();
    EXPECT_EQ(recorded->by_junit_case.at({"s", "t"}), milliseconds(500));
    EXPECT_EQ(recorded->by_name.at("s::u"), milliseconds(2000));
}

TEST_F(DurationFiles, RefusalsNameTheFile) {
    const std::string missing = (directory_ / "missing.xml").string();
    EXPECT_EQ(read_recorded_durations(missing).error(),
              "ORRIN_TEST_DURATIONS: cannot read " + missing + ": No such file or directory (os error 2)");
    const std::string bad = write("bad.xml", "<testsuites>");
    EXPECT_EQ(read_recorded_durations(directory_.string()).error(),
              "ORRIN_TEST_DURATIONS: " + bad + ": line 1: an element <testsuites> that is never closed");
}

TEST(RecordedDurations, MatchesTheSelectionByNameAndByJunitCase) {
    RecordedDurations recorded;
    recorded.record_name("json::only", milliseconds(4));
    recorded.record_junit_case("suite", "case", milliseconds(7));
    recorded.record_junit_case("main", "top", milliseconds(9));
    recorded.record_name("both::x", milliseconds(1));
    recorded.record_junit_case("both", "x", milliseconds(3));
    std::vector<TestEntry> registry;
    for (const char* name : {"json::only", "suite::case", "top", "both::x", "unknown::t"}) {
        TestEntry entry{};
        entry.desc.name = name;
        entry.desc.kind = TestKind::Unit;
        registry.push_back(entry);
    }
    std::vector<SelectedEntry> selected;
    for (const TestEntry& entry : registry) selected.push_back({&entry, false});
    const std::vector<TestCost> costs = recorded_costs(recorded, selected);
    ASSERT_EQ(costs.size(), 5u);
    EXPECT_EQ(costs[0].recorded, milliseconds(4));
    EXPECT_EQ(costs[1].recorded, milliseconds(7));
    EXPECT_EQ(costs[2].recorded, milliseconds(9));
    EXPECT_EQ(costs[3].recorded, milliseconds(3));
    EXPECT_EQ(costs[4].recorded, std::nullopt);
    EXPECT_EQ(costs[4].name, "unknown::t");
}

}  // namespace
}  // namespace orrin
