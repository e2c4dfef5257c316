// The JSON event stream and the JUnit document: whole outputs byte for byte,
// every line parsed back with jq, every document checked against the JUnit schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/basic_texts.h"
#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

using namespace basic_texts;

// JSON events carry this name whole, while the JUnit document splits it into classname "tests" and
// the function name, so the JUnit expectations below spell the two parts out.
const std::string main_test = "tests::randomized_binding_values_follow_logical_slice_order";

// Puts the options that select the format before those of the row. Callers pair these arguments
// with preview() or an environment built from it.
std::vector<std::string> json_args(std::vector<std::string> more) {
    std::vector<std::string> args = {"-Z", "unstable-options", "--format=json"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> junit_args(std::vector<std::string> more) {
    std::vector<std::string> args = {"-Z", "unstable-options", "--format=junit"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Outputs are compared as text, so the order of keys counts: a started event has "event" before
// "name", while a result line has "name" before "event". SECS stands where a duration is printed,
// since that differs from run to run.
TEST(JsonReport, SinglePassingTestOfOrrinTests) {
    const std::string started = "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + main_test + "\" }\n";
    const std::string finished =
        "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
        "\"filtered_out\": 0, \"exec_time\": SECS }\n";
    const std::string ok = "{ \"type\": \"test\", \"name\": \"" + main_test + "\", \"event\": \"ok\" }\n";
    const std::string suite_started = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n";
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    // --show-output changes nothing here, as the passing test has no output to report. The
    // shuffle_seed member appears only when a seed is given. 18446744073709551615 is the largest
    // unsigned 64-bit value and must come out digit for digit, which a detour through a signed or
    // floating-point number would spoil.
    const std::vector<Row> rows = {
        {{}, suite_started + started + ok + finished},
        {{"--show-output"}, suite_started + started + ok + finished},
        {{"--report-time"},
         suite_started + started + "{ \"type\": \"test\", \"name\": \"" + main_test +
             "\", \"event\": \"ok\", \"exec_time\": SECS }\n" + finished},
        {{"--shuffle-seed", "5"},
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": 5 }\n" + started + ok +
             finished},
        {{"--shuffle-seed", "18446744073709551615", "--test-threads=1"},
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1, \"shuffle_seed\": 18446744073709551615 }\n" +
             started + ok + finished},
    };
    for (const auto& row : rows) check_run({orrin_tests, json_args(row.args), preview()}, {row.out, "", 0});
}

TEST(JsonReport, EveryOutcomeOfFixtureBasicByteForByte) {
    auto start = [](const std::string& name) {
        return "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + name + "\" }\n";
    };
    // Builds both lines of one test, started and result, because with a single test thread they
    // follow each other directly. The extra text must bring its own leading comma, as member()
    // does; an empty one then leaves a valid object.
    auto result = [&](const std::string& name, const std::string& event, const std::string& extra) {
        return start(name) + "{ \"type\": \"test\", \"name\": \"" + name + "\", \"event\": \"" + event + "\"" + extra +
               " }\n";
    };
    // Only the text is escaped; the key is inserted as it stands, so it has to be a plain word.
    auto member = [](const std::string& key, const std::string& text) {
        return ", \"" + key + "\": \"" + json_escaped(text) + "\"";
    };
    // The numbers must agree: 17 tests less the 3 skipped by name give 14, made up of 4 passed, 8
    // failed and 2 ignored. A passing test that prints has no stdout member without --show-output,
    // and where both members occur stdout comes before message. Ignored tests still get a started
    // event.
    const std::string expected =
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 14 }\n" +
        result("basic::Alpha", "failed", member("stdout", alpha_upper_output)) +
        result("basic::alpha", "failed", member("stdout", alpha_lower_output)) +
        result("basic::fails_check", "failed", member("stdout", fails_check_output + note_line)) +
        result("basic::fails_returned_error", "failed", member("stdout", returned_error_output)) +
        result("basic::ignored_plain", "ignored", "") +
        result("basic::ignored_with_reason", "ignored", member("message", ignore_reason)) +
        result("basic::passes", "ok", "") + result("basic::passes_with_output", "ok", "") +
        result("basic::prints_markup", "failed", member("stdout", markup_output)) +
        result("basic::prints_odd_bytes", "failed", member("stdout", odd_bytes_output)) +
        result("basic::should_fail_mismatch", "failed",
               member("stdout", mismatch_output) + member("message", mismatch_message)) +
        result("basic::should_fail_no_panic", "failed", member("message", no_panic_message)) +
        result("basic::should_fail_passes", "ok", "") + result("basic::should_fail_with_text_passes", "ok", "") +
        "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 4, \"failed\": 8, \"ignored\": 2, \"measured\": 0, "
        "\"filtered_out\": 3, \"exec_time\": SECS }\n";
    // One thread keeps the events in a fixed order, which a byte comparison needs. The three
    // --skip texts match parts of names and remove fails_foreign_exception, fails_thrown_int and
    // should_fail_non_text. Any failed test makes the exit status 101.
    check_run({fixture_basic,
               json_args({"--test-threads=1", "--skip", "foreign", "--skip", "thrown", "--skip", "non_text"}),
               preview()},
              {expected, "", 101});
}

TEST(JsonReport, ShowOutputAndTimesInResultLines) {
    // Output from cout, print, eprint and a second thread must all land in the one stdout member,
    // in the order written. --exact keeps one of the 17 tests, so 16 count as filtered out.
    check_run({fixture_basic, json_args({"--test-threads=1", "--show-output", "--exact", "basic::passes_with_output"}),
               preview()},
              {"{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"basic::passes_with_output\" }\n"
               "{ \"type\": \"test\", \"name\": \"basic::passes_with_output\", \"event\": \"ok\", \"stdout\": "
               "\"via cout\\nvia print\\nvia eprint\\nfrom thread\\n\" }\n"
               "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
               "\"filtered_out\": 16, \"exec_time\": SECS }\n",
               "", 0});
    // These variables together with --ensure-time make slow::sleeps fail for its duration alone.
    // Its result line then has a reason and a time but no stdout, and the run exits with 101 like
    // any other failure.
    Env env = preview();
    env.emplace_back("FIXTURE_SLEEP_MS", "30");
    env.emplace_back("ORRIN_TEST_TIME_UNIT", "0,1");
    check_run({fixture_slow, json_args({"--test-threads=1", "--ensure-time", "--exact", "slow::sleeps"}), env},
              {"{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"slow::sleeps\" }\n"
               "{ \"type\": \"test\", \"name\": \"slow::sleeps\", \"event\": \"failed\", \"exec_time\": SECS, "
               "\"reason\": \"time limit exceeded\" }\n"
               "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, \"ignored\": 0, \"measured\": 0, "
               "\"filtered_out\": 2, \"exec_time\": SECS }\n",
               "", 101},
              "tests/fixtures/fixture_slow.cpp");
}

// Under --bench the plain test is reported first and as ignored, although the listing of the same
// fixture puts it last. A finished benchmark has type "bench" and no event member, and counts as
// measured, not passed: 0 passed, 1 ignored and 2 measured make up the 3 started. N stands for
// measured figures, which vary.
TEST(JsonReport, Benchmarks) {
    check_run({fixture_bench, json_args({"--test-threads=1", "--bench"}), preview()},
              {"{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"bench::plain\" }\n"
               "{ \"type\": \"test\", \"name\": \"bench::plain\", \"event\": \"ignored\" }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"bench::iter\" }\n"
               "{ \"type\": \"bench\", \"name\": \"bench::iter\", \"median\": N, \"deviation\": N }\n"
               "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"bench::iter_long_name\" }\n"
               "{ \"type\": \"bench\", \"name\": \"bench::iter_long_name\", \"median\": N, \"deviation\": N }\n"
               "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 1, \"measured\": 2, "
               "\"filtered_out\": 0, \"exec_time\": SECS }\n",
               "", 0},
              "tests/fixtures/fixture_bench.cpp");
}

// Feeds the file to jq as standard input and pipes its output back, so the result's out holds what
// the filter printed. jq must already be a resolved path; finding it is left to the caller.
ProcessResult run_jq(const std::string& jq, std::vector<std::string> args, const std::string& input_path) {
    return run_process({jq, std::move(args), {}, StdoutTarget::Pipe, input_path});
}

// jq reads every line back; names, messages and outputs come back as the tests wrote them.
TEST(JsonReport, EveryLineParsesAndTextsRoundTrip) {
    auto jq = find_program("jq");
    if (!jq) return skip_or_fail_when_missing("jq");
    ProcessResult run = run_process({fixture_basic, json_args({"--test-threads=1"}), preview()});
    // 101 is the expected status, since the fixture contains tests that fail on purpose. Any other
    // value means that the run did not get through its tests as planned.
    ASSERT_EQ(run.status, 101) << run.err;
    std::string input = write_temp_file(run.out);

    // With -c jq prints each value it reads on one line, so equal line counts show that the report
    // has one complete value per line. A raw newline inside a string or an object broken over two
    // lines would fail here.
    ProcessResult compact = run_jq(*jq, {"-c", "."}, input);
    ASSERT_EQ(compact.status, 0) << compact.err;
    auto count_lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(count_lines(compact.out), count_lines(run.out));
    // Two suite events plus a started and a result line for each of the 17 tests, ignored ones
    // included, make 36 lines.
    EXPECT_EQ(count_lines(run.out), 2 + 2 * 17);

    struct Row {
        std::string name;
        std::string field;
        std::string text;
    };
    // These texts put the escaping to the test: odd bytes, markup and line breaks must survive the
    // way into JSON and back. The no-panic message goes through expand_positions because it is
    // compared here with the real text of the run.
    const std::vector<Row> rows = {
        {"basic::prints_odd_bytes", "stdout", odd_bytes_output},
        {"basic::prints_markup", "stdout", markup_output},
        {"basic::fails_returned_error", "stdout", returned_error_output},
        {"basic::ignored_with_reason", "message", ignore_reason},
        {"basic::should_fail_mismatch", "message", mismatch_message},
        {"basic::should_fail_no_panic", "message", expand_positions(no_panic_message, basic_source)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " ." + row.field);
        // -j prints the raw string without a final newline, so it can be compared exactly. --arg
        // hands name and field over as jq strings, which spares quoting them inside the filter.
        // Excluding "started" leaves one line per test, as both of its lines carry the same name.
        ProcessResult field = run_jq(
            *jq, {"-j", "--arg", "name", row.name, "--arg", "field", row.field,
                  "select(.type == \"test\" and .event != \"started\" and .name == $name) | .[$field]"},
            input);
        EXPECT_EQ(field.status, 0) << field.err;
        EXPECT_EQ(field.out, row.text);
    }

    // A test that fails by a non-text payload under a should-fail text gets the type in its message.
    ProcessResult non_text = run_jq(
        *jq, {"-j", "select(.name == \"basic::should_fail_non_text\" and .event == \"failed\") | .message"}, input);
    // The name of the payload type is not fixed, so the pattern takes any non-empty text between
    // the backquotes, as long as it has no backquote or newline. The rest must match the whole
    // message, line breaks and indentation included.
    EXPECT_TRUE(std::regex_match(non_text.out, std::regex("expected panic with string value,\n"
                                                          " found non-string value: `[^`\n]+`\n"
                                                          "     expected substring: \"x\"")))
        << non_text.out;
}

// Nothing separates the XML declaration from the root element: the document is a single line whose
// only newline is at the end of junit_tail.
const std::string junit_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>";
const std::string junit_tail = "<system-out/><system-err/></testsuite></testsuites>\n";

TEST(JunitReport, SinglePassingTestOfOrrinTests) {
    const std::string suite =
        "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" >";
    const std::string testcase =
        "<testcase classname=\"tests\" name=\"randomized_binding_values_follow_logical_slice_order\" time=\"0\"/>";
    // All three variants must give the same bytes. The seed leaves no trace in the JUnit document,
    // unlike in the JSON suite event, and without --report-time the time is a constant "0", so
    // nothing has to be normalised.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--show-output"}, {"--shuffle-seed", "5"}}) {
        check_run({orrin_tests, junit_args(args), preview()}, {junit_head + suite + testcase + junit_tail, "", 0});
    }
    // Here time holds a real duration, so the output is normalised to SECS before it is compared.
    ProcessRequest timed{orrin_tests, junit_args({"--report-time"}), preview()};
    SCOPED_TRACE(describe(timed));
    ProcessResult result = run_process(timed);
    EXPECT_EQ(normalise_junit_times(result.out),
              junit_head + suite +
                  "<testcase classname=\"tests\" name=\"randomized_binding_values_follow_logical_slice_order\" "
                  "time=\"SECS\"/>" +
                  junit_tail);
    EXPECT_EQ(result.status, 0);
}

// Uses the same three skips as the JSON byte-for-byte test, so the totals agree with it: 14 tests,
// 8 failures and 2 skipped. Only the two ends and chosen pieces are compared, which leaves the
// remaining test cases unchecked.
TEST(JunitReport, PiecesOfFixtureBasic) {
    ProcessRequest request{fixture_basic,
                           junit_args({"--test-threads=1", "--skip", "foreign", "--skip", "thrown", "--skip", "non_text",
                                       "--show-output"}),
                           preview()};
    SCOPED_TRACE(describe(request));
    ProcessResult result = run_process(request);
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.err, "");
    const std::string& out = result.out;
    EXPECT_TRUE(out.starts_with(junit_head + "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                                             "failures=\"8\" tests=\"14\" skipped=\"2\" >"))
        << out;
    EXPECT_TRUE(out.ends_with(junit_tail)) << out;
    // Several tests print more than one line, yet the document may contain just its final newline.
    // Captured line breaks therefore have to be written in another form, and as_cdata must produce
    // that same form for the pieces below to match.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // The pieces cover the shapes of a test case: self-closed for a silent pass, system-out alone
    // for a pass with output, failure followed by system-out, and a failure whose message is an
    // attribute.
    const std::vector<std::string> pieces = {
        "<testcase classname=\"basic\" name=\"Alpha\" time=\"0\"><failure type=\"assert\"/><system-out>" +
            as_cdata(alpha_upper_output) + "</system-out></testcase>",
        "<testcase classname=\"basic\" name=\"passes\" time=\"0\"/>",
        "<testcase classname=\"basic\" name=\"passes_with_output\" time=\"0\"><system-out>" +
            as_cdata("via cout\nvia print\nvia eprint\nfrom thread\n") + "</system-out></testcase>",
        "<testcase classname=\"basic\" name=\"prints_markup\" time=\"0\"><failure type=\"assert\"/><system-out>" +
            as_cdata(markup_output) + "</system-out></testcase>",
        expand_positions("<testcase classname=\"basic\" name=\"should_fail_no_panic\" time=\"0\"><failure message=\"" +
                             no_panic_message + "\" type=\"assert\"/></testcase>",
                         basic_source),
    };
    for (const auto& piece : pieces) EXPECT_NE(out.find(piece), std::string::npos) << piece << "\nin\n" << out;
    // An ignored test gets no testcase element; it shows up only in the skipped and tests counts
    // of the suite.
    EXPECT_EQ(out.find("ignored_plain"), std::string::npos);
}

TEST(JunitReport, KindsTimeLimitsAndBenchmarks) {
    Env env = preview();
    env.emplace_back("FIXTURE_SLEEP_MS", "30");
    env.emplace_back("ORRIN_TEST_TIME_UNIT", "0,1");
    // The failure type separates the two causes: "assert" for fails_fast and "timeout" for sleeps.
    // The integration test passes under the same environment; its classname is the kind,
    // "integration", and its name keeps the full path. The output of fails_fast appears without
    // --show-output because the test failed.
    ProcessResult slow = run_process({fixture_slow, junit_args({"--test-threads=1", "--ensure-time"}), env});
    EXPECT_EQ(normalise_junit_times(slow.out),
              junit_head +
                  "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"2\" tests=\"3\" "
                  "skipped=\"0\" >"
                  "<testcase classname=\"slow\" name=\"fails_fast\" time=\"SECS\"><failure type=\"assert\"/>"
                  "<system-out>" +
                  as_cdata("Error: fast failure\n") +
                  "</system-out></testcase>"
                  "<testcase classname=\"integration\" name=\"slow::integration_sleeps\" time=\"SECS\"/>"
                  "<testcase classname=\"slow\" name=\"sleeps\" time=\"SECS\"><failure type=\"timeout\"/></testcase>" +
                  junit_tail);
    EXPECT_EQ(slow.status, 101);

    // Benchmarks get "benchmark::" before their module in classname, and a space before the
    // closing slash that ordinary test cases lack. The plain test is skipped and has no element,
    // so tests="3" stands above two entries.
    ProcessResult bench = run_process({fixture_bench, junit_args({"--test-threads=1", "--bench"}), preview()});
    EXPECT_EQ(normalise_junit_times(bench.out),
              junit_head +
                  "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"3\" "
                  "skipped=\"1\" >"
                  "<testcase classname=\"benchmark::bench\" name=\"iter\" time=\"SECS\" />"
                  "<testcase classname=\"benchmark::bench\" name=\"iter_long_name\" time=\"SECS\" />" +
                  junit_tail);
    EXPECT_EQ(bench.status, 0);
}

// Checks one document, and has to return void so that the helper for missing tools can be returned
// directly. Leaving early ends only this call, not the calling test, whose loop goes on to the
// next document.
void expect_valid_junit(const std::string& document) {
    std::string schema = ORRIN_E2E_JUNIT_SCHEMA;
    auto xmllint = find_program("xmllint");
    // Both the tool and the schema file are needed, so the absence of either is handled alike,
    // before xmllint is dereferenced.
    if (!xmllint || !std::filesystem::exists(schema)) return skip_or_fail_when_missing("xmllint or " + schema);
    std::string path = write_temp_file(document);
    // xmllint exits with a non-zero status for a document that is malformed as well as for one
    // that breaks the schema. --noout stops it from echoing the document, and the failure message
    // below prints that anyway.
    ProcessResult check = run_process({*xmllint, {"--noout", "--schema", schema, path}, {}});
    EXPECT_EQ(check.status, 0) << check.err << "\n" << document;
}

TEST(JunitReport, DocumentsValidateAgainstTheSchema) {
    Env slow_env = preview();
    slow_env.emplace_back("FIXTURE_SLEEP_MS", "30");
    slow_env.emplace_back("ORRIN_TEST_TIME_UNIT", "0,1");
    // The runs range over passes, failures, time limits, benchmarks, included ignored tests and a
    // filter meant to match nothing, which must still give a valid document. The thread count is
    // left open because validity does not depend on the order of test cases. The test printing odd
    // bytes is kept out here and has its own check below.
    const std::vector<ProcessRequest> runs = {
        {orrin_tests, junit_args({}), preview()},
        {orrin_tests, junit_args({"--report-time"}), preview()},
        {fixture_basic, junit_args({"--skip", "odd_bytes"}), preview()},
        {fixture_basic, junit_args({"--skip", "odd_bytes", "--show-output", "--include-ignored"}), preview()},
        {fixture_basic, junit_args({"no_such_test"}), preview()},
        {fixture_slow, junit_args({"--ensure-time"}), slow_env},
        {fixture_bench, junit_args({"--bench", "--test", "--skip", "long"}), preview()},
        {fixture_worked_example, junit_args({}), preview()},
        {fixture_many, junit_args({"--report-time"}), preview()},
    };
    for (const auto& request : runs) {
        SCOPED_TRACE(describe(request));
        // Only the document is passed on. The exit status is not looked at, since several of these
        // runs contain failing tests.
        expect_valid_junit(run_process(request).out);
    }
}

// Control bytes cannot stand in an XML document, not even in CDATA: the
// document must still be well-formed when a test prints them.
TEST(JunitReport, ControlBytesInOutputKeepTheDocumentValid) {
    // The chosen test fails, so its output enters the document without --show-output.
    expect_valid_junit(run_process({fixture_basic, junit_args({"--exact", "basic::prints_odd_bytes"}), preview()}).out);
}

}  // namespace
}  // namespace orrin::e2e
