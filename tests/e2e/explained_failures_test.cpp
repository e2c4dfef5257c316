// fixture_explained: failing checks show their call as written between the
// message's first line and the values (and nothing where it cannot be had
// right), boolean checks say what they found, escaped exceptions name their
// type and where they were thrown; the document written to XML_OUTPUT_FILE
// gives each failure its message and report text and each test its time, and
// stays valid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Checks the reports of failing checks and escaping exceptions in two forms: as text on standard
// output and as the XML document named by XML_OUTPUT_FILE. The first test assembles the whole
// expected output from small builders and leaves the comparison to check_run; the second runs two
// of the same tests, reads the document back and searches it for fragments. Since the second does
// without check_run, nothing is normalised there, and its fragments leave out or look up whatever
// varies.
const char* const fixture_explained = ORRIN_E2E_FIXTURE_EXPLAINED;
const char* const source = "tests/fixtures/fixture_explained.cpp";

// `position` may still hold a `{line:...}` placeholder, which check_run fills in later. The colon
// after the position is added here, so callers leave it out.
std::string report(const std::string& test, const std::string& position, const std::string& message) {
    return "\nthread 'explained::" + test + "' (TID) panicked at " + position + ":\n" + message + "\n";
}

// The result ends in the token that normalise puts for the column, so only the line is checked.
// The first line of the source holding the marker counts, so the same text must not occur earlier
// in the file, for instance in a comment.
std::string at(const std::string& marker) { return std::string(source) + ":{line:" + marker + "}:COL"; }

/// The line that locates a throw at the line of `file` that holds `marker`.
std::string thrown_at(const std::string& file, const std::string& marker) {
    // Looked up at once, in `file`: check_run would search `source` for every placeholder left,
    // and the throw may be in the helper file. Unlike a check's position, this line carries no
    // column.
    return "\n     at: " + file + ":" + expand_positions("{line:" + marker + "}", file);
}

std::string block(const std::string& test, const std::string& output) {
    return "---- explained::" + test + " stdout ----\n" + output + "\n";
}

TEST(ExplainedFailures, ReportsShowTheCallTheValuesAndTheThrownType) {
    // Expected once, after the first failure of the run; the blocks after boolean_with_text go
    // without it.
    const std::string note = "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";
    // A call is expected on one line even where the source spreads it out, as in
    // spread_over_lines, whose position is the line where the call starts. In two_on_one_line both
    // reports share one block and one position, because any column becomes COL; only the check
    // line and the values tell them apart.
    const std::string expected =
        "\nrunning 9 tests\n"
        "test explained::boolean_with_text ... FAILED\n"
        "test explained::boolean_without_text ... FAILED\n"
        "test explained::inside_a_macro ... FAILED\n"
        "test explained::non_class_exception ... FAILED\n"
        "test explained::own_exception_from_a_helper ... FAILED\n"
        "test explained::single_line ... FAILED\n"
        "test explained::spread_over_lines ... FAILED\n"
        "test explained::standard_exception ... FAILED\n"
        "test explained::two_on_one_line ... FAILED\n"
        "\nfailures:\n\n" +
        block("boolean_with_text", report("boolean_with_text", at("retries == 0"),
                                          "no retries\n check: orrin::expect_true(retries == 0, \"no retries\")") +
                                       note) +
        block("boolean_without_text",
              report("boolean_without_text", at("empty.empty()"),
                     "expected false, was true\n check: orrin::assert_false(empty.empty())")) +
        // Located at the macro's name: the call is not shown rather than shown wrong.
        block("inside_a_macro", report("inside_a_macro", at("EXPECT_SUM(2, 2, 5)"),
                                       "assertion `left == right` failed\n  left: 4\n right: 5")) +
        block("non_class_exception", report("non_class_exception", "<unknown location>",
                                            "exception of type `int`" + thrown_at(source, "throw 7;"))) +
        block("own_exception_from_a_helper",
              report("own_exception_from_a_helper", "<unknown location>",
                     "bad digit\n thrown: explained::ParseError" +
                         thrown_at("tests/fixtures/fixture_explained_helper.cpp", "throw ParseError(what)"))) +
        block("single_line", report("single_line", at("parsed.count(\"verbose\"), 2u"),
                                    "assertion `left == right` failed\n"
                                    " check: orrin::assert_eq(parsed.count(\"verbose\"), 2u)\n"
                                    "  left: 1\n right: 2")) +
        block("spread_over_lines", report("spread_over_lines", at("orrin::assert_eq(name.size(),"),
                                          "assertion `left == right` failed: letters\n"
                                          " check: orrin::assert_eq(name.size(), 4u, \"letters\")\n"
                                          "  left: 5\n right: 4")) +
        block("standard_exception", report("standard_exception", "<unknown location>",
                                           "index 7 past 3\n thrown: std::out_of_range" +
                                               thrown_at(source, "throw std::out_of_range(\"index 7 past 3\")"))) +
        block("two_on_one_line", report("two_on_one_line", at("orrin::expect_eq(width, 4);"),
                                        "assertion `left == right` failed\n"
                                        " check: orrin::expect_eq(width, 4)\n  left: 3\n right: 4") +
                                     report("two_on_one_line", at("orrin::expect_eq(width, 4);"),
                                            "assertion `left == right` failed\n"
                                            " check: orrin::expect_eq(height, 3)\n  left: 4\n right: 3")) +
        "\nfailures:\n"
        "    explained::boolean_with_text\n"
        "    explained::boolean_without_text\n"
        "    explained::inside_a_macro\n"
        "    explained::non_class_exception\n"
        "    explained::own_exception_from_a_helper\n"
        "    explained::single_line\n"
        "    explained::spread_over_lines\n"
        "    explained::standard_exception\n"
        "    explained::two_on_one_line\n"
        "\ntest result: FAILED. 0 passed; 9 failed; 0 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";
    check_run({fixture_explained, {"--test-threads=1"}, {}}, {expected, "", 101}, source);
}

TEST(ExplainedFailures, TheXmlOutputFileGivesEachFailureItsMessageReportAndTime) {
    const std::string xml = temp_path("explained.xml");
    // The two filters pick one failed check and one escaped exception, so the document holds both
    // kinds.
    const ProcessResult result =
        run_process({fixture_explained, {"--test-threads=1", "single_line", "standard_exception"}, {{"XML_OUTPUT_FILE", xml}}});
    EXPECT_EQ(result.status, 101);
    // A missing document becomes an empty string, so the searches below fail with a message
    // instead of an empty optional being read.
    const std::string document = read_file(xml).value_or("");

    const std::string schema = ORRIN_E2E_JUNIT_SCHEMA;
    const auto xmllint = find_program("xmllint");
    if (xmllint && std::filesystem::exists(schema)) {
        const ProcessResult check = run_process({*xmllint, {"--noout", "--schema", schema, xml}, {}});
        EXPECT_EQ(check.status, 0) << check.err;
    } else {
        // A skip leaves only the helper, so the searches below still run without xmllint.
        skip_or_fail_when_missing("xmllint or " + schema);
    }

    // Read back: the message attribute, then the report as the element's text.
    const std::string failure_start = R"(<failure message="assertion `left == right` failed" type="assert">)";
    // Stops at the parenthesis because the thread id that follows differs from run to run.
    const std::string report_start = "<![CDATA[thread 'explained::single_line' (";
    EXPECT_NE(document.find(failure_start + report_start), std::string::npos) << document;
    // Each line feed of the report closes its CDATA section, stands as `&#xA;` and opens a new
    // one, so the text sought is broken at the same places.
    EXPECT_NE(document.find(" check: orrin::assert_eq(parsed.count(\"verbose\"), 2u)]]>&#xA;<![CDATA[  left: 1]]>&#xA;"
                            "<![CDATA[ right: 2]]>&#xA;"),
              std::string::npos)
        << document;
    // The attribute holds the what() text alone; the type and the site are looked for in the
    // element's text.
    EXPECT_NE(document.find(R"(<failure message="index 7 past 3" type="assert">)"), std::string::npos) << document;
    EXPECT_NE(document.find("index 7 past 3]]>&#xA;<![CDATA[ thrown: std::out_of_range]]>&#xA;<![CDATA[     at: " +
                            std::string(source) + ":" +
                            expand_positions("{line:throw std::out_of_range(\"index 7 past 3\")}", source) +
                            "]]>&#xA;"),
              std::string::npos)
        << document;
    // Each test its measured time, without --report-time.
    const std::regex time(R"re(time="([0-9.e-]+)")re");
    int times = 0;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), time); it != std::sregex_iterator(); ++it) {
        EXPECT_GT(std::stod((*it)[1].str()), 0.0) << document;
        ++times;
    }
    // One time for each of the two tests. Without this count a document with no times would pass,
    // as the loop body would not run; a time on an enclosing element as well would make it three.
    EXPECT_EQ(times, 2);
}

}  // namespace
}  // namespace orrin::e2e
