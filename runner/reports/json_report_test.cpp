/*
 * Pins the JSON report's exact bytes by running events through a JsonReport whose output is a
 * recording fake. Whole runs go through run_through, while single lines come from calling one
 * report method directly, which needs no started run. Besides the text, the fixture checks that
 * lines are written whole and flushed one at a time. Where jq is installed, it confirms
 * independently that the output parses.
 */
#include "runner/reports/json_report.h"

#include "runner/test.h"

#include "runner/reports/json_escape.h"
#include "runner/reports/report_test_support.h"

namespace reports::json_report {

using namespace orrin;

using namespace std::chrono_literals;
using testing::FakeConsoleOutput;
using testing::Finished;
using testing::run_through;
using testing::unit_test;

// A report wired to a recording output. The record lives here because the report owns the output
// and the test could not reach into it.
struct JsonFixture {
    // Must stay declared before report: the fake output keeps a reference to it, and members are
    // built in order and destroyed in reverse, so the record outlives its user.
    FakeConsoleOutput::Record record;
    JsonReport report;

    // fail_from is the 0-based index of the first write to fail; without it no write does.
    explicit JsonFixture(std::optional<std::size_t> fail_from = std::nullopt)
        : report(std::make_unique<FakeConsoleOutput>(record, fail_from)) {}

    /// Every write was one whole line followed by a flush.
    void expect_whole_lines() const {
        // Equal counts alone would also fit two writes followed by two flushes. The next check
        // rules that out, so together they prove a flush after each write.
        expect_eq(record.flushes, record.writes.size());
        expect_false(record.wrote_unflushed_twice);
        for (const std::string& write : record.writes) {
            expect_true(write.starts_with("{ ") && write.ends_with(" }\n"), write);
            // The first line break must be the last character, so an object spread over two lines,
            // or two objects in one write, fails.
            expect_eq(write.find('\n'), write.size() - 1, write);
        }
    }
};

const std::string registered = "tests::randomized_binding_values_follow_logical_slice_order";

// The captured "printed\n" must not show up, as a passing test's output is hidden by default. The
// 1500ms given for the run become 1.5 seconds.
ORRIN_TEST(single_passing_test_gives_four_lines) {
    JsonFixture fixture;
    expect_true(run_through(fixture.report, {{unit_test(registered), Passed{}, "printed\n", {}}}, {}, std::nullopt,
                            1500ms));
    // The fourth line counts one pass although the summary handed in is empty, so run_through does
    // the counting.
    expect_eq(fixture.record.text,
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + registered + "\" }\n"
              "{ \"type\": \"test\", \"name\": \"" + registered + "\", \"event\": \"ok\" }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
              "\"filtered_out\": 0, \"exec_time\": 1.5 }\n");
    fixture.expect_whole_lines();
    // An extra check only: without jq the exact comparison above still decides the test.
    if (testing::tool_available("jq")) {
        expect_true(testing::check_with_tool("jq -e .", fixture.record.text));
    }
    return {};
}

// The optional members in one run: the seed joins the opening line, and the result gains its time
// before its output. Times are in seconds in their shortest form, so 13ms is 0.013 and 2s is 2,
// without a decimal point.
ORRIN_TEST(show_output_report_time_and_shuffle_seed) {
    JsonFixture fixture;
    RunSummary summary;
    summary.show_output = true;
    expect_true(run_through(fixture.report, {{unit_test("a"), Passed{}, "hi\n", 13ms}}, summary, 42, 2s));
    expect_eq(fixture.record.text,
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": 42 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\" }\n"
              "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"exec_time\": 0.013, \"stdout\": \"hi\\n\" }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
              "\"filtered_out\": 0, \"exec_time\": 2 }\n");
    return {};
}

// The second repeat entry names a test that never ran here, which shows that these lines come from
// the summary alone and that their names are escaped.
ORRIN_TEST(each_repeated_test_gets_a_repeat_line_before_the_suite_line) {
    JsonFixture fixture;
    RunSummary summary;
    summary.repeats = {{"a::b", 1, 2}, {"c \"q\"", 3, 3}};
    // One of the two attempts failed, so the run as a whole counts as failed.
    expect_false(run_through(fixture.report,
                             {{unit_test("a::b #1"), Passed{}, "", {}},
                              {unit_test("a::b #2"), Failed{}, "", {}}},
                             summary, std::nullopt, 1s));
    const std::string text = fixture.record.text;
    // The suite line's beginning is part of the searched text, so the match also proves that
    // nothing stands between the repeat lines and it.
    const std::string repeats = "{ \"type\": \"repeat\", \"name\": \"a::b\", \"passed\": 1, \"attempts\": 2 }\n"
                                "{ \"type\": \"repeat\", \"name\": \"c \\\"q\\\"\", \"passed\": 3, \"attempts\": 3 }\n"
                                "{ \"type\": \"suite\", \"event\": \"failed\"";
    expect_true(text.find(repeats) != std::string::npos, text);
    fixture.expect_whole_lines();
    if (testing::tool_available("jq")) {
        expect_true(testing::check_with_tool("jq -e .", text));
    }
    return {};
}

// One row per shape of result line. The expected texts are raw strings, so \n in them is a
// backslash and an n, as it stands in the JSON; the line's real break is added at the comparison.
ORRIN_TEST(result_lines) {
    TestDescriptor ignored = unit_test("i");
    ignored.ignore = true;
    TestDescriptor ignored_with_reason = ignored;
    ignored_with_reason.ignore_message = "later";
    struct Row {
        std::string_view label;
        TestDescriptor desc;
        TestOutcome outcome;
        std::string output;
        std::optional<Duration> time;
        bool show_output;
        std::string expected;
    };
    // An absent time and a zero one differ: {} leaves exec_time out, 0ns writes 0. For the
    // benchmarks, deviation is the distance between the last two sample values: 1250 - 1000 = 250,
    // and 4 - 2 = 2.
    const Row rows[] = {
        {"passed, output hidden", unit_test("t"), Passed{}, "x", {}, false,
         R"({ "type": "test", "name": "t", "event": "ok" })"},
        {"passed, nothing printed", unit_test("t"), Passed{}, "", {}, true,
         R"({ "type": "test", "name": "t", "event": "ok" })"},
        {"failed with output", unit_test("t"), Failed{}, "boom\n", 0ns, false,
         R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 0, "stdout": "boom\n" })"},
        {"failed with a message", unit_test("t"), FailedWithMessage{"note \"this\""}, "out", {}, false,
         R"({ "type": "test", "name": "t", "event": "failed", "stdout": "out", "message": "note \"this\"" })"},
        {"time limit", unit_test("t"), TimeLimitExceeded{}, "", 100ms, false,
         R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 0.1, "reason": "time limit exceeded" })"},
        {"ignored", ignored, Ignored{}, "", {}, false, R"({ "type": "test", "name": "i", "event": "ignored" })"},
        {"ignored with a reason", ignored_with_reason, Ignored{}, "", {}, false,
         R"({ "type": "test", "name": "i", "event": "ignored", "message": "later" })"},
        {"skipped while running: as an ignored test, its output hidden", ignored_with_reason,
         Ignored{.while_running = true}, "looked for it\n", {}, false,
         R"({ "type": "test", "name": "i", "event": "ignored", "message": "later" })"},
        {"benchmark", unit_test("b"), Benchmarked{{1234.5, 1000, 1250}, 0}, "", {}, false,
         R"({ "type": "bench", "name": "b", "median": 1234.5, "deviation": 250 })"},
        {"benchmark with throughput", unit_test("b"), Benchmarked{{3, 2, 4}, 512}, "", {}, false,
         R"({ "type": "bench", "name": "b", "median": 3, "deviation": 2, "mib_per_second": 512 })"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.label);
        // A new fixture for each row, so the recorded text holds that row's line and nothing
        // earlier.
        JsonFixture fixture;
        RunSummary summary;
        summary.show_output = row.show_output;
        // Stops the test on an error, since the text compared next would then be missing.
        assert_true(fixture.report.report_result(row.desc, row.outcome, row.time, row.output, summary));
        expect_eq(fixture.record.text, row.expected + "\n");
        fixture.expect_whole_lines();
    }
    return {};
}

// Calls json_escape directly, without a line around it, so a failure points at the escape and not
// at the report.
ORRIN_TEST(escapes_byte_by_byte) {
    struct Row {
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        {"quote \"", R"(quote \")"},
        {"back\\slash", R"(back\\slash)"},
        {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
        {std::string("\0\x01\x1b\x1f", 4), R"(\u0000\u0001\u001b\u001f)"},
        {"\x7f", R"(\u007f)"},
        {"solidus / stays", "solidus / stays"},
        {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
        {"bad \xFF", "bad \xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        expect_eq(json_escape(row.input), row.expected);
    }
    return {};
}

// Puts awkward bytes into name, reason, path, output and message at once, and lets a separate
// parser judge them.
ORRIN_TEST(escaped_text_is_valid_json) {
    // Nothing but jq checks the text here, so without it the test is skipped rather than passed.
    if (!testing::tool_available("jq")) orrin::skip("jq is not installed");
    JsonFixture fixture;
    TestDescriptor desc = unit_test("odd \"name\"\t\\");
    desc.ignore_message = "line\nbreak \x7f";
    desc.source_path = "src/caf\xC3\xA9.cpp";
    assert_true(fixture.report.report_test_discovered(desc, "test"));
    // Six bytes: "out", a NUL, 0x01 and the invalid 0xFE. The length is given because the NUL
    // would cut the literal short.
    assert_true(fixture.report.report_result(desc, FailedWithMessage{"m\r\n"}, std::nullopt,
                                             std::string("out\0\x01\xFE", 6), {}));
    expect_true(testing::check_with_tool("jq -e .", fixture.record.text), fixture.record.text);
    expect_true(testing::check_with_tool(
        R"(jq -e 'select(.event == "failed") | .stdout == "out\u0000\u0001\ufffd" and .message == "m\r\n"')",
        fixture.record.text));
    return {};
}

// A listing from start to finish, with nothing run. The unset ignore reason still appears as an
// empty string, and total is the sum 1 + 0 of tests and benchmarks.
ORRIN_TEST(discovery_lines) {
    JsonFixture fixture;
    TestDescriptor desc = unit_test(registered);
    desc.source_path = "crates/orrin-tests/src/main.cpp";
    desc.start_line = 120;
    desc.start_col = 12;
    desc.end_line = 120;
    desc.end_col = 70;
    assert_true(fixture.report.report_discovery_start());
    assert_true(fixture.report.report_test_discovered(desc, "test"));
    assert_true(fixture.report.report_discovery_finish({1, 0, 0}));
    expect_eq(fixture.record.text,
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" + registered +
                  "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": "
                  "\"crates/orrin-tests/src/main.cpp\", \"start_line\": 120, \"start_col\": 12, \"end_line\": 120, "
                  "\"end_col\": 70 }\n"
                  "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, \"total\": 1, "
                  "\"ignored\": 0 }\n");
    fixture.expect_whole_lines();
    return {};
}

// The same descriptor is reported four times while members are taken away, so each line shows what
// one setting adds. The last line has none of them and must look like that of an untagged test.
ORRIN_TEST(tags_and_claims_appear_only_on_the_tests_that_have_them) {
    JsonFixture fixture;
    TestDescriptor desc = unit_test("t");
    // The quote inside the second tag shows that array elements are escaped one by one.
    desc.tags = {"slow", "a\"b"};
    desc.exclusive = true;
    desc.resource_locks = {"db"};
    assert_true(fixture.report.report_test_discovered(desc, "test"));
    // Only the lock is left. exclusive then disappears instead of reading false, unlike ignore,
    // which is written either way.
    desc.tags.clear();
    desc.exclusive = false;
    assert_true(fixture.report.report_test_discovered(desc, "test"));
    desc.resource_locks.clear();
    desc.tags = {"slow"};
    RunSummary summary;
    assert_true(fixture.report.report_result(desc, Passed{}, std::nullopt, "", summary));
    desc.tags.clear();
    assert_true(fixture.report.report_result(desc, Passed{}, std::nullopt, "", summary));
    // The stretch shared by both discovered lines, taken from the descriptor's unset fields; the
    // grouping members come after it.
    const std::string position =
        "\"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"\", \"start_line\": 0, "
        "\"start_col\": 0, \"end_line\": 0, \"end_col\": 0";
    expect_eq(fixture.record.text,
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"t\", " + position +
                  ", \"tags\": [\"slow\", \"a\\\"b\"], \"exclusive\": true, \"resource_locks\": [\"db\"] }\n"
                  "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"t\", " + position +
                  ", \"resource_locks\": [\"db\"] }\n"
                  "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\", \"tags\": [\"slow\"] }\n"
                  "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\" }\n");
    fixture.expect_whole_lines();
    return {};
}

// The summary is filled by hand, so the closing line must repeat its numbers and not the report's
// own count, which saw no result. Elapsed time and retries are unset, so exec_time and flaky are
// absent.
ORRIN_TEST(long_running_and_failed_run) {
    JsonFixture fixture;
    assert_true(fixture.report.report_long_running(unit_test("slow")));
    RunSummary summary;
    summary.failed = 2;
    summary.passed = 1;
    summary.filtered_out = 4;
    // Comparing with false needs a value: an output error would not equal it, so this tells a
    // failed run from a failed write.
    expect_eq(fixture.report.report_run_finish(summary), false);
    expect_eq(fixture.record.text,
              "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"slow\" }\n"
              "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2, \"ignored\": 0, "
              "\"measured\": 0, \"filtered_out\": 4 }\n");
    return {};
}

ORRIN_TEST(an_output_error_is_returned_at_once) {
    // Write 0, the suite's opening line, succeeds; write 1, the test's start line, fails.
    JsonFixture fixture(1);
    assert_true(fixture.report.report_run_start(1, std::nullopt));
    expect_false(fixture.report.report_test_start(unit_test("a")));
    // The failing write itself isn't counted here, only calls after it. A flush tried after the
    // failed write would make this 1.
    expect_eq(fixture.record.calls_after_failure, 0u);
    // The fake records successful writes only, so just the opening line is there.
    expect_eq(fixture.record.writes.size(), 1u);
    return {};
}

}  // namespace reports::json_report
