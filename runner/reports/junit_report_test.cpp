/*
 * Checks JunitReport and the XML escaping it relies on against expected text spelled out here. The
 * document tests build a JunitFixture, send results through its report and compare what the fake
 * console collected in record; expect_valid then holds documents against the schema. The escaping
 * tests call xml_cdata and xml_attribute_text directly, and cdata_step_by_step, a slow model of
 * the CDATA rules, gives the expected result for generated texts.
 */
#include "runner/reports/junit_report.h"

#include "runner/test.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "runner/reports/report_test_support.h"

namespace reports::junit_report {

using namespace orrin;

using namespace std::chrono_literals;
using testing::FakeConsoleOutput;
using testing::Finished;
using testing::run_through;
using testing::unit_test;

// A copy apart from the writer's own text, so that a change to the declaration there shows up as a
// failed comparison.
constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr std::string_view document_end = "<system-out/><system-err/></testsuite></testsuites>\n";
const std::string registered = "tests::randomized_binding_values_follow_logical_slice_order";
const std::string schema = ORRIN_JUNIT_SCHEMA;

// record has to stand before report: members are built in the order of their declaration, and
// report's console is given record while it is built.
struct JunitFixture {
    FakeConsoleOutput::Record record;
    JunitReport report;

    explicit JunitFixture(std::optional<std::size_t> fail_from = std::nullopt,
                          JunitDetail detail = JunitDetail::Fixed)
        : report(std::make_unique<FakeConsoleOutput>(record, fail_from), detail) {}
};

// suite_start(4, 7, 1) stands for four failures, seven tests and one skipped. The errors count is
// fixed at 0, because these documents end through report_run_finish.
std::string suite_start(std::uint64_t failures, std::uint64_t tests, std::uint64_t skipped) {
    return R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
           std::to_string(failures) + R"(" tests=")" + std::to_string(tests) + R"(" skipped=")" +
           std::to_string(skipped) + R"(" >)";
}

/// Validates the document against the schema. Without xmllint or the schema
/// the check skips, or fails when CI is set: there it must run.
void expect_valid(const std::string& document) {
    if (!testing::tool_available("xmllint") || !std::filesystem::exists(schema)) {
        const std::string reason = "xmllint or the JUnit schema " + schema + " is missing";
        // Tests call this after their own text comparisons, so those have been made by the time a
        // missing tool skips the rest. Only the presence of CI counts, not its value: an empty CI
        // also turns the skip into a failure.
        if (std::getenv("CI") == nullptr) orrin::skip(reason);
        fail_check(CheckMode::Record, reason, std::source_location::current());
        return;
    }
    expect_true(testing::check_with_tool("xmllint --noout --schema " + schema, document), document);
}

// Calls the report's methods one by one, as the text has to be examined before the run finishes.
// Even a failed result with output adds no second write, since it is only rendered into memory.
ORRIN_TEST(declaration_is_written_at_run_start_without_a_line_feed) {
    JunitFixture fixture;
    assert_true(fixture.report.report_run_start(1, 7));
    expect_eq(fixture.record.text, declaration);
    expect_eq(declaration.size(), 38u);
    assert_true(fixture.report.report_test_start(unit_test("a")));
    assert_true(fixture.report.report_long_running(unit_test("a")));
    assert_true(fixture.report.report_result(unit_test("a"), Failed{}, 1s, "x", {}));
    expect_eq(fixture.record.writes.size(), 1u);
    expect_false(fixture.record.unflushed);
    return {};
}

ORRIN_TEST(single_passing_test) {
    JunitFixture fixture;
    expect_true(run_through(fixture.report, {{unit_test(registered), Passed{}, "printed\n", {}}}));
    const std::string expected =
        std::string(declaration) + suite_start(0, 1, 0) +
        R"(<testcase classname="tests" name="randomized_binding_values_follow_logical_slice_order" time="0"/>)" +
        std::string(document_end);
    expect_eq(fixture.record.text, expected);
    expect_eq(std::count(expected.begin(), expected.end(), '\n'), 1);
    expect_valid(fixture.record.text);
    return {};
}

ORRIN_TEST(report_time_and_show_output) {
    JunitFixture fixture;
    RunSummary summary;
    summary.show_output = true;
    expect_true(run_through(fixture.report, {{unit_test(registered), Passed{}, "one\ntwo\n", 13ms}}, summary));
    // 13 ms become 0.013 s. The output is cut at each line feed, which is written as a reference
    // between two CDATA sections; the line feed at its end therefore leaves an empty section
    // behind.
    expect_eq(fixture.record.text,
              std::string(declaration) + suite_start(0, 1, 0) +
                  R"(<testcase classname="tests" name="randomized_binding_values_follow_logical_slice_order" )"
                  R"(time="0.013"><system-out><![CDATA[one]]>&#xA;<![CDATA[two]]>&#xA;<![CDATA[]]></system-out>)"
                  R"(</testcase>)" +
                  std::string(document_end));
    expect_valid(fixture.record.text);
    return {};
}

ORRIN_TEST(every_outcome) {
    TestDescriptor ignored = unit_test("m::ignored");
    ignored.ignore = true;
    JunitFixture fixture;
    expect_false(run_through(fixture.report, {{unit_test("m::failed"), Failed{}, "a\nb", 5ms},
                                              {unit_test("m::quiet"), Failed{}, "", {}},
                                              {unit_test("m::message"), FailedWithMessage{"said \"no\"\n& <more>"}, "", {}},
                                              {unit_test("m::slow"), TimeLimitExceeded{}, "hidden", 2s},
                                              {ignored, Ignored{}, "", {}},
                                              {unit_test("m::bench"), Benchmarked{{1500, 1000, 2000}, 0}, "", {}},
                                              {unit_test("top"), Passed{}, "not shown", {}}}));
    // Two plain failures, one with a message and a time limit make four; the ignored test counts
    // among the seven but has no testcase. "hidden" and "not shown" must be missing, since the
    // fixed layout drops the output of a time limit failure and a passed test shows its own only
    // on request.
    expect_eq(fixture.record.text,
              std::string(declaration) + suite_start(4, 7, 1) +
                  R"(<testcase classname="m" name="failed" time="0.005"><failure type="assert"/>)"
                  R"(<system-out><![CDATA[a]]>&#xA;<![CDATA[b]]></system-out></testcase>)"
                  R"(<testcase classname="m" name="quiet" time="0"><failure type="assert"/></testcase>)"
                  R"(<testcase classname="m" name="message" time="0">)"
                  R"(<failure message="said &quot;no&quot;&#10;&amp; &lt;more&gt;" type="assert"/></testcase>)"
                  R"(<testcase classname="m" name="slow" time="2"><failure type="timeout"/></testcase>)"
                  R"(<testcase classname="benchmark::m" name="bench" time="0.0000015" />)"
                  R"(<testcase classname="main" name="top" time="0"/>)" +
                  std::string(document_end));
    expect_valid(fixture.record.text);
    return {};
}

// The document for CI gives every failure a message to show, time limits included.
ORRIN_TEST(for_ci_every_failure_has_a_message) {
    JunitFixture fixture(std::nullopt, JunitDetail::ForCi);
    expect_false(run_through(fixture.report, {{unit_test("m::message"), FailedWithMessage{"said no"}, "", 1ms},
                                              {unit_test("m::bare"), Failed{}, "", 1ms},
                                              {unit_test("m::slow"), TimeLimitExceeded{}, "step 1\n", 2s},
                                              {unit_test("m::slow_quiet"), TimeLimitExceeded{}, "", 1500ms}}));
    // A given message appears twice, as attribute and as element text. The bare failure has
    // neither a message nor a stop report, so "test failed" serves as both. Unlike in the fixed
    // layout, the time limit failure keeps its output, "step 1"; the quiet one has none and so no
    // system-out.
    expect_eq(fixture.record.text,
              std::string(declaration) + suite_start(4, 4, 0) +
                  R"(<testcase classname="m" name="message" time="0.001"><failure message="said no" type="assert">)"
                  R"(<![CDATA[said no]]></failure></testcase>)"
                  R"(<testcase classname="m" name="bare" time="0.001"><failure message="test failed" type="assert">)"
                  R"(<![CDATA[test failed]]></failure></testcase>)"
                  R"(<testcase classname="m" name="slow" time="2"><failure message="time limit exceeded: the test )"
                  R"(took 2 s" type="timeout"/><system-out><![CDATA[step 1]]>&#xA;<![CDATA[]]></system-out></testcase>)"
                  R"(<testcase classname="m" name="slow_quiet" time="1.5"><failure message="time limit exceeded: )"
                  R"(the test took 1.5 s" type="timeout"/></testcase>)" +
                  std::string(document_end));
    expect_valid(fixture.record.text);
    return {};
}

// A test that skipped itself ran: it is a testcase with <skipped>, its reason
// the message; an ignored test that never ran stays out, as above.
ORRIN_TEST(a_test_that_skipped_itself_is_shown_skipped) {
    TestDescriptor skipped = unit_test("m::skipped");
    skipped.ignore_message = "no \"device\"";
    JunitFixture fixture;
    expect_true(run_through(fixture.report, {{skipped, Ignored{.while_running = true}, "printed", 3ms},
                                             {unit_test("m::bare"), Ignored{.while_running = true}, "", {}}}));
    // The captured text "printed" is left out even though the test ran. Without a reason the
    // skipped element has no message attribute.
    expect_eq(fixture.record.text,
              std::string(declaration) + suite_start(0, 2, 2) +
                  R"(<testcase classname="m" name="skipped" time="0.003"><skipped message="no &quot;device&quot;"/>)"
                  R"(</testcase><testcase classname="m" name="bare" time="0"><skipped/></testcase>)" +
                  std::string(document_end));
    expect_valid(fixture.record.text);
    return {};
}

ORRIN_TEST(cdata_steps) {
    struct Row {
        std::string_view label;
        std::string input;
        std::string expected;
    };
    // A "]]>" in the text would close the section early, so the first section keeps "]]" and the
    // next begins with ">". Line breaks need a reference because an XML parser turns a literal
    // carriage return into a line feed, and a reference has no meaning inside CDATA, so the
    // section is closed around it. Characters that XML does not allow and invalid bytes become
    // U+FFFD.
    const Row rows[] = {
        {"plain", "boom", "<![CDATA[boom]]>"},
        {"empty", "", "<![CDATA[]]>"},
        {"end marker split", "a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"processing instruction split", "<?x", "<![CDATA[<]]><![CDATA[?x]]>"},
        {"line feeds as references", "a\nb\n", "<![CDATA[a]]>&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
        {"leading line feed keeps the opening empty section", "\na", "<![CDATA[]]>&#xA;<![CDATA[a]]>"},
        {"two line feeds", "\n\n", "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
        {"carriage return as a reference", "a\r\n", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[]]>"},
        {"control character replaced", "a\x01\x1b[0mb", "<![CDATA[a\xEF\xBF\xBD\xEF\xBF\xBD[0mb]]>"},
        {"tab kept", "a\tb", "<![CDATA[a\tb]]>"},
        {"invalid UTF-8 and U+FFFE replaced", "\xFF\xEF\xBF\xBE", "<![CDATA[\xEF\xBF\xBD\xEF\xBF\xBD]]>"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.label);
        expect_eq(xml_cdata(row.input), row.expected);
    }
    return {};
}

/// The CDATA text as the replacements define it, one after another through the
/// whole text; quadratic, so only for short inputs.
std::string cdata_step_by_step(std::string_view output) {
    std::string text(output);  // the callers' texts need no character cleaning
    const auto replace_all = [&](std::string_view from, std::string_view to) {
        // The search goes on after the inserted text. "]]>" is replaced by text that contains
        // "]]>" again, so looking at that once more would never end.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    // The order matters: end markers of the input go first, since the later steps insert markers
    // of their own that must not be split.
    replace_all("]]>", "]]]]><![CDATA[>");
    replace_all("<?", "<]]><![CDATA[?");
    replace_all("\n", "]]>&#xA;<![CDATA[");
    replace_all("\r", "]]>&#xD;<![CDATA[");
    // Removes the empty sections between neighbouring replacements: "\n\n" gives two references
    // with nothing in between. It runs before the outer markers are added, so an empty section at
    // the very start or end stays.
    replace_all("<![CDATA[]]>", "");
    return "<![CDATA[" + text + "]]>";
}

ORRIN_TEST(cdata_in_one_pass_matches_the_replacements_one_after_another) {
    // Texts built from the characters of every marker, so markers meet,
    // overlap and form across replaced text.
    constexpr std::string_view alphabet = "]]><?![CDATA\n\rx";
    // A fixed start value gives the same 20000 texts on each run, so a mismatch can be reproduced.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int sample = 0; sample < 20000; ++sample) {
        std::string input;
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Lengths run from 0 to 23. The upper bits are taken because the low bits of such a
        // multiply-and-add generator repeat after short periods.
        const std::size_t length = (state >> 33) % 24;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            input += alphabet[(state >> 33) % alphabet.size()];
        }
        auto _ = orrin::context(input);
        assert_eq(xml_cdata(input), cdata_step_by_step(input));
    }
    // Whole section markers in the input, one inside another or next to line feeds; random texts
    // of at most 23 characters would hardly ever contain them.
    for (const std::string_view input : {"<![CDATA[]]>", "<<![CDATA[]]>![CDATA[]]>]]>", "\n<![CDATA[\n]]>\n"}) {
        auto _ = orrin::context(input);
        expect_eq(xml_cdata(input), cdata_step_by_step(input));
    }
    return {};
}

ORRIN_TEST(attribute_text) {
    struct Row {
        std::string input;
        std::string expected;
    };
    // The apostrophe stays as it is, because the attributes are written in double quotes. Line
    // feeds, carriage returns and tabs become references, as an XML parser would turn the literal
    // characters into spaces.
    const Row rows[] = {
        {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
        {"line\nreturn\rtab\t", "line&#10;return&#13;tab&#9;"},
        {"\x7f kept, \xEF\xBF\xBF replaced", "\x7f kept, \xEF\xBF\xBD replaced"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        expect_eq(xml_attribute_text(row.input), row.expected);
    }
    // The length is given because a string built from the literal alone would end at the NUL
    // character.
    expect_eq(xml_attribute_text(std::string("nul\0!", 5)), "nul\xEF\xBF\xBD!");
    return {};
}

ORRIN_TEST(hostile_text_keeps_the_document_well_formed) {
    JunitFixture fixture;
    // Serves as test name, message and output at once, so each place where foreign text enters the
    // document is tried. The NUL is appended separately, as the literal would be cut there.
    const std::string hostile = "\"q\" & <a> \x01 \xFF ]]> <? \r\n\t end" + std::string(1, '\0');
    expect_false(run_through(fixture.report, {{unit_test("m::" + hostile), FailedWithMessage{hostile}, hostile, {}}}));
    const std::string& document = fixture.record.text;
    // The first line feed found is the last byte, so none from the text itself got through as a
    // literal.
    expect_eq(document.find('\n'), document.size() - 1);
    expect_eq(document.find('\r'), std::string::npos);
    expect_valid(document);
    return {};
}

ORRIN_TEST(class_names) {
    struct Row {
        std::string name;
        TestKind kind;
        std::string class_name;
        std::string test_name;
    };
    // Two rows fix which separator counts when there are several: the last "::" for a unit test,
    // the first " - " for a doc test. Integration and unknown names stay whole even with "::" in
    // them.
    const Row rows[] = {
        {"tests::randomized", TestKind::Unit, "tests", "randomized"},
        {"a::b::c", TestKind::Unit, "a::b", "c"},
        {"top_level", TestKind::Unit, "main", "top_level"},
        {"it::works", TestKind::Integration, "integration", "it::works"},
        {" src/lib.cpp - add (line 3) ", TestKind::Doc, "src/lib.cpp", "add (line 3)"},
        {"a - b - c", TestKind::Doc, "a", "b - c"},
        {"no separator", TestKind::Doc, "doc", "no separator"},
        {"x::y", TestKind::Unknown, "unknown", "x::y"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.name);
        TestDescriptor desc = unit_test(row.name);
        desc.kind = row.kind;
        const auto [class_name, test_name] = junit_class_and_name(desc);
        expect_eq(class_name, row.class_name);
        expect_eq(test_name, row.test_name);
    }
    return {};
}

ORRIN_TEST(an_output_error_at_run_finish_is_returned) {
    // The value 1 lets the declaration through and makes the output fail after it.
    JunitFixture fixture(1);
    assert_true(fixture.report.report_run_start(0, std::nullopt));
    expect_false(fixture.report.report_run_finish({}).has_value());
    // After the first error report_run_finish has to return at once, without trying the rest of
    // the document.
    expect_eq(fixture.record.calls_after_failure, 0u);
    return {};
}

}  // namespace reports::junit_report
