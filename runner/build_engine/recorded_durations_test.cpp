/*
 * Feeds hand-written report text to the reader and compares what it collected, or its error text,
 * with values spelled out here. Most tests call read_durations_document on a string. The
 * DurationFiles tests go through real files and read_recorded_durations, which adds the merging of
 * a directory and the file name in messages. The last test skips parsing: it fills the maps
 * through the record functions and checks how recorded_costs looks up selected tests. Reading adds
 * to the object it is given, so each case starts with a fresh RecordedDurations.
 */
#include "runner/build_engine/recorded_durations.h"

#include "runner/test.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/os.h"

namespace build_engine::recorded_durations {

using namespace orrin;

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Five testcase elements, of which three are to be recorded: a time of 0 and a class under
// `benchmark::` leave no entry. The testcase inside the CDATA section is captured output, so its
// time of 9 must not appear either.
const std::string junit_document =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="4" skipped="0" >)"
    R"(<testcase classname="suite" name="fast" time="0.000125"/>)"
    R"(<testcase classname="suite" name="slow &amp; &lt;odd&gt;" time="2.5"><failure type="assert"/>)"
    R"(<system-out><![CDATA[<testcase classname="x" name="inside output" time="9"/>]]></system-out></testcase>)"
    R"(<testcase classname="main" name="top" time="1"/>)"
    R"(<testcase classname="suite" name="unmeasured" time="0"/>)"
    R"(<testcase classname="benchmark::suite" name="bench" time="0.5" />)"
    R"(<system-out /><system-err /></testsuite></testsuites>)";

// Two lines carry a test's duration. The suite's own exec_time of 4.5 must not become a test, and
// the ignored test has no exec_time to record. The doubled backslash in `a\\nb` keeps that newline
// an escape inside the JSON string, so the record stays on one line of the stream.
const std::string json_stream =
    "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
    "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"suite::fast\" }\n"
    "{ \"type\": \"test\", \"name\": \"suite::fast\", \"event\": \"ok\", \"exec_time\": 0.003 }\n"
    "{ \"type\": \"test\", \"name\": \"say \\\"\\u00e9\\\"\", \"event\": \"failed\", \"exec_time\": 1.5, "
    "\"stdout\": \"a\\nb\" }\n"
    "{ \"type\": \"test\", \"name\": \"skipped\", \"event\": \"ignored\" }\n"
    "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 1, \"exec_time\": 4.5 }\n";

ORRIN_TEST(reads_the_junit_documents_testcases) {
    RecordedDurations recorded;
    assert_true(read_durations_document(junit_document, recorded).has_value());
    // Times are seconds in the document: 0.000125 becomes 125 microseconds and 2.5 becomes 2500
    // milliseconds. The key holds the decoded name, with `&amp;` and `&lt;` already turned into
    // characters.
    const std::map<std::pair<std::string, std::string>, Duration> expected = {
        {{"suite", "fast"}, microseconds(125)},
        {{"suite", "slow & <odd>"}, milliseconds(2500)},
        {{"main", "top"}, milliseconds(1000)},
    };
    // Comparing the whole map also catches an entry too many, which looking up single keys would
    // miss.
    expect_eq(recorded.by_junit_case, expected);
    expect_true(recorded.by_name.empty());
    return {};
}

ORRIN_TEST(reads_the_json_streams_finished_tests) {
    RecordedDurations recorded;
    assert_true(read_durations_document(json_stream, recorded).has_value());
    const std::map<std::string, Duration, std::less<>> expected = {
        {"suite::fast", milliseconds(3)},
        {"say \"\xC3\xA9\"", milliseconds(1500)},
    };
    expect_eq(recorded.by_name, expected);
    return {};
}

ORRIN_TEST(a_test_seen_twice_keeps_its_longest_duration_in_either_order) {
    const std::string shorter = R"(<testsuites><testcase classname="s" name="t" time="0.25"/></testsuites>)";
    const std::string longer = R"(<testsuites><testcase classname="s" name="t" time="0.75"/></testsuites>)";
    // Both orders are needed: keeping the last value would pass with 0.25 then 0.75, keeping the
    // first would pass with 0.75 then 0.25, and only the maximum gives 750 ms in both.
    for (const auto& [first, second] : {std::pair(shorter, longer), std::pair(longer, shorter)}) {
        RecordedDurations recorded;
        assert_true(read_durations_document(first, recorded).has_value());
        assert_true(read_durations_document(second, recorded).has_value());
        expect_eq(recorded.by_junit_case.at({"s", "t"}), milliseconds(750));
    }
    return {};
}

ORRIN_TEST(an_empty_document_records_nothing) {
    // Blank text counts as empty, so white space has to be passed over before the first character
    // decides the format.
    for (const std::string document : {"", " \n\n"}) {
        RecordedDurations recorded;
        expect_true(read_durations_document(document, recorded).has_value());
        expect_true(recorded.by_name.empty() && recorded.by_junit_case.empty());
    }
    return {};
}

ORRIN_TEST(refuses_malformed_documents_with_the_line) {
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
        auto _ = orrin::context(document);
        RecordedDurations recorded;
        const auto read = read_durations_document(document, recorded);
        // Stops the test if the document was accepted, because error() may not be called on an
        // expected that holds a value.
        assert_false(read.has_value());
        expect_eq(read.error(), reason);
    }
    return {};
}

struct DurationFiles {
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = (directory_ / name).string();
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before a test reads it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path directory_ = test_temporary_directory();
};

// The two shards share a test, so the longer 0.5 s wins over 0.25 s. The log's text would be
// refused as neither format if it were read, so success shows that it was skipped.
ORRIN_FIXTURE_TEST(a_directory_merges_its_xml_and_json_files_and_skips_the_rest, DurationFiles) {
    write("shard_1.xml", R"(<testsuites><testcase classname="s" name="t" time="0.5"/></testsuites>)");
    write("shard_2.xml", R"(<testsuites><testcase classname="s" name="t" time="0.25"/></testsuites>)");
    write("run.json", "{ \"type\": \"test\", \"name\": \"s::u\", \"event\": \"ok\", \"exec_time\": 2 }\n");
    write("test.log", "not a report");
    const auto recorded = read_recorded_durations(directory_.string());
    assert_true(recorded.has_value(), recorded ? std::string() : recorded.error());
    expect_eq(recorded->by_junit_case.at({"s", "t"}), milliseconds(500));
    expect_eq(recorded->by_name.at("s::u"), milliseconds(2000));
    return {};
}

ORRIN_FIXTURE_TEST(refusals_name_the_file, DurationFiles) {
    const std::string missing = (directory_ / "missing.xml").string();
    expect_eq(read_recorded_durations(missing).error(),
              "ORRIN_TEST_DURATIONS: cannot read " + missing + ": No such file or directory (os error 2)");
    const std::string bad = write("bad.xml", "<testsuites>");
    // The directory is what is read, yet the message must name the file inside it. `missing.xml`
    // was never created, so `bad.xml` is the only document there.
    expect_eq(read_recorded_durations(directory_.string()).error(),
              "ORRIN_TEST_DURATIONS: " + bad + ": line 1: an element <testsuites> that is never closed");
    return {};
}

ORRIN_TEST(matches_the_selection_by_name_and_by_junit_case) {
    RecordedDurations recorded;
    recorded.record_name("json::only", milliseconds(4));
    recorded.record_junit_case("suite", "case", milliseconds(7));
    recorded.record_junit_case("main", "top", milliseconds(9));
    recorded.record_name("both::x", milliseconds(1));
    recorded.record_junit_case("both", "x", milliseconds(3));
    std::vector<TestEntry> registry;
    // One name for each way a lookup can go: by name, by class and test name, without a `::`
    // (found under the class `main`), in both maps, and in neither.
    for (const char* name : {"json::only", "suite::case", "top", "both::x", "unknown::t"}) {
        TestEntry entry{};
        entry.desc.name = name;
        entry.desc.kind = TestKind::Unit;
        registry.push_back(entry);
    }
    std::vector<SelectedEntry> selected;
    // Entries point into `registry`, so this runs only after the registry is full; a later
    // push_back could move its elements and leave the pointers dangling.
    for (const TestEntry& entry : registry) selected.push_back({&entry, false});
    const std::vector<TestCost> costs = recorded_costs(recorded, selected);
    assert_eq(costs.size(), 5u);
    expect_eq(costs[0].recorded, milliseconds(4));
    expect_eq(costs[1].recorded, milliseconds(7));
    expect_eq(costs[2].recorded, milliseconds(9));
    // Known as 1 ms by name and 3 ms by JUnit case: the longer one counts.
    expect_eq(costs[3].recorded, milliseconds(3));
    // A test without a record still gets its place in the result, with no duration, so the costs
    // line up with the selection.
    expect_eq(costs[4].recorded, std::nullopt);
    expect_eq(costs[4].name, "unknown::t");
    return {};
}

}  // namespace build_engine::recorded_durations
