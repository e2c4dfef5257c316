// Faults a suite can bring to the runner. Those a run survives (a tear-down
// that throws or stops, values that cannot be printed, failed checks on
// started threads) run fixture_hostile with the culprit and its passing
// companions: status 101, the culprit's report, every test reported once,
// JSON lines that parse. Registrations the runner refuses (names that break
// one-test-per-line outputs, duplicates, a table generator that threw) run
// one fixture_refused_N each: one "error: " line, status 101, nothing run.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa": at 0 and at 2. The part must
// not be empty, since the search moves on by its size and would never advance.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Full names, because they are passed along with --exact. Their number is repeated as "5 passed"
// in the summary check below, so a change here needs one there.
const std::vector<std::string> companions = {"hostile::fine_plain", "hostile::fine_thread_passes",
                                             "hostile::fine_generated::0", "hostile::fine_generated::1",
                                             "hostile::fine_generated::2"};

// One fault that the run outlives. The rows give the fields by position.
struct SurvivedCase {
    std::string label;
    /// The culprit's name after "hostile::".
    std::string test;
    /// Parts of the culprit's report, in its captured output.
    std::vector<std::string> report;
    /// Text that must not appear (what an expectation's test never reaches, say).
    std::string absent;
};

// gtest finds this through the namespace of the type, so it must stay beside the struct; without
// it, failures would show the case as raw bytes.
void PrintTo(const SurvivedCase& survived, std::ostream* out) { *out << survived.label; }

class SurvivedFaultTest : public ::testing::TestWithParam<SurvivedCase> {};

// Each case runs the culprit with its five companions on two threads, once per format, and
// accounts for all six tests in the output.
TEST_P(SurvivedFaultTest, FailsTheCulpritAndRunsTheRest) {
    const SurvivedCase& fault = GetParam();
    const std::string culprit = "hostile::" + fault.test;
    for (const std::string format : {"pretty", "json"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = {"-Z", "unstable-options", "--format", format, "--test-threads", "2", "--exact",
                                         culprit};
        args.insert(args.end(), companions.begin(), companions.end());
        const ProcessResult result = run_process({ORRIN_E2E_FIXTURE_HOSTILE, args, preview()});
        EXPECT_EQ(result.status, 101) << result.err;
        // The fault must stay a failure of its test: an "error: " line, or the C++ runtime's
        // message about terminate, would mean that it had reached the runner or ended the process.
        EXPECT_EQ(result.err.find("error: "), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
        for (const std::string& part : fault.report) {
            // In the JSON format the report sits inside a string, so a part such as "body ran\n"
            // is found only in its escaped form, with a backslash and an n for the line feed.
            const std::string shown = format == "json" ? json_escaped(part) : part;
            EXPECT_NE(result.out.find(shown), std::string::npos) << shown << "\n" << result.out;
        }
        // An empty text is found at position 0 of any output, so rows without a forbidden text
        // have to be kept away from this check.
        if (!fault.absent.empty()) {
            EXPECT_EQ(result.out.find(fault.absent), std::string::npos) << result.out;
        }
        if (format == "pretty") {
            EXPECT_EQ(occurrences(result.out, "test " + culprit + " ... FAILED\n"), 1u) << result.out;
            for (const std::string& name : companions) {
                EXPECT_EQ(occurrences(result.out, "test " + name + " ... ok\n"), 1u) << name << "\n" << result.out;
            }
            EXPECT_NE(result.out.find("5 passed; 1 failed"), std::string::npos) << result.out;
        } else {
            // Two events carry each test's name, its start and its result. A test reported twice
            // or left without a result changes the count.
            EXPECT_EQ(occurrences(result.out, "\"name\": \"" + culprit + "\""), 2u) << result.out;
            for (const std::string& name : companions) {
                EXPECT_EQ(occurrences(result.out, "\"name\": \"" + name + "\""), 2u) << name << "\n" << result.out;
            }
            auto jq = find_program("jq");
            if (!jq) return skip_or_fail_when_missing("jq");
            const std::string path = write_temp_file(result.out);
            // The filter "." passes every value through, so jq serves purely as a parser here and
            // its exit status tells whether all the lines were valid.
            const ProcessResult parsed = run_process({*jq, {"-c", "."}, {}, StdoutTarget::Pipe, path});
            EXPECT_EQ(parsed.status, 0) << parsed.err << result.out;
        }
    }
}

// An expectation lets the test or thread go on, so those rows demand text printed afterwards. An
// assertion ends it, so UnprintableAssertion forbids "never printed". The "body ran" parts show
// that output from before a failing tear-down is kept.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SurvivedFaultTest,
    ::testing::Values(
        SurvivedCase{"TearDownThrows",
                     "tear_down_throws",
                     {"body ran\n", "tear-down of fixture ThrowsOnTearDown threw std::runtime_error: \"tear-down broke\""},
                     ""},
        SurvivedCase{"TearDownStops", "tear_down_stops", {"body ran\n", "no handle to close"}, ""},
        SurvivedCase{"UnprintableExpectation",
                     "unprintable_expectation",
                     {"assertion `left == right` failed",
                      "<cannot be shown: its rendering threw std::logic_error: \"no printer\">",
                      "went on after the expectation\n"},
                     "<unknown location>"},
        SurvivedCase{"UnprintableAssertion",
                     "unprintable_assertion",
                     {"<cannot be shown: its rendering threw std::logic_error: \"no printer\">"},
                     "never printed"},
        SurvivedCase{"ThreadExpectation",
                     "thread_expectation_fails",
                     {"thread 'helper'", "on the helper", "helper went on\n"},
                     ""},
        SurvivedCase{"ThreadAssertion", "thread_assertion_fails", {"thread 'helper'", "on the helper"}, ""}),
    [](const ::testing::TestParamInfo<SurvivedCase>& info) { return info.param.label; });

// One program whose registrations are refused. It needs a process of its own, because the refusal
// stops everything else in it.
struct RefusedCase {
    std::string label;
    // Appended to the common program path, so 4 runs the program whose name ends in 4.
    int fixture;
    /// The error line after "error: ", with `LINE` for the declaration's line where it is fixed by the case.
    std::string error_start;
};

void PrintTo(const RefusedCase& refused, std::ostream* out) { *out << refused.label; }

class RefusedRegistryTest : public ::testing::TestWithParam<RefusedCase> {};

// Listing and help are refused just like a plain run, which shows that the registrations are
// checked before any option takes effect.
TEST_P(RefusedRegistryTest, RefusesBeforeAnythingRuns) {
    const RefusedCase& refused = GetParam();
    const std::string program = ORRIN_E2E_FIXTURE_REFUSED + std::to_string(refused.fixture);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--list"}, std::vector<std::string>{"--help"}}) {
        // The plain run has no arguments, so the first one may be read only after the test for
        // empty.
        SCOPED_TRACE(args.empty() ? "run" : args[0]);
        const ProcessResult result = run_process({program, args, preview()});
        EXPECT_EQ(result.status, 101) << result.err;
        EXPECT_EQ(result.out, "");
        ASSERT_TRUE(result.err.starts_with("error: " + refused.error_start)) << result.err;
        // Together with the check of the last character, a single line feed means exactly one
        // line. A test name holding a line feed must therefore be shown escaped.
        EXPECT_EQ(occurrences(result.err, "\n"), 1u) << result.err;
        EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
        // Only the file is pinned, up to the colon, so declarations can move within the fixture
        // without breaking this.
        EXPECT_NE(result.err.find("tests/fixtures/fixture_refused.cpp:"), std::string::npos) << result.err;
    }
}

// The doubled backslashes stand for one in the message: the name with a line feed must appear as
// two\nlines, spelled out. InvalidUtf8 pins no more than the opening words, leaving open how the
// broken name is shown.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedRegistryTest,
    ::testing::Values(RefusedCase{"LineFeed", 1, "the test name \"two\\nlines\" declared at "},
                      RefusedCase{"ControlByte", 2, "the test name \"bell\\u{7}\" declared at "},
                      RefusedCase{"InvalidUtf8", 3, "the test name "},
                      RefusedCase{"EqualLabels", 4, "duplicate test name \"refused::labels::same\": declared at "},
                      RefusedCase{"TwoNamedTests", 5, "duplicate test name \"refused::named\": declared at "},
                      RefusedCase{"NamedEqualsFunction", 6, "duplicate test name \"refused::would_pass\": declared at "},
                      RefusedCase{"GeneratorThrew", 7,
                                  "the rows of table test refused::generated declared at "},
                      RefusedCase{"NulByte", 8, "the test name \"nul\\0byte\" declared at "},
                      RefusedCase{"DataRowControlByte", 9,
                                  "the test name \"refused::data_labels::bell\\u{7}\" declared at "}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

}  // namespace
}  // namespace orrin::e2e
