/*
 * Checks how an ErrorValue renders and when it captures a stack trace. The capture decision is
 * process-wide and sticks once made, so the fixture unsets both variables and starts each test
 * with fresh decisions. A test that needs another outcome sets a variable first, then calls
 * reset_error_trace_decision, and only then makes the error.
 */
#include "runtime/error_value.h"

#include <gtest/gtest.h>

#include "runtime/capture.h"
#include "runtime/runtime_test_support.h"
#include "runtime/stack_trace.h"

namespace orrin {
namespace {

using testing::FakeReportDestination;
using testing::FreshRuntimeDecisions;
using testing::ScopedEnv;

/// Error values made while neither backtrace variable is set carry no trace.
class ErrorValueTest : public ::testing::Test {
protected:
    // Members are constructed in this order and destroyed in reverse, so the variables are already
    // unset when fresh_ is made and stay so until it is gone.
    ScopedEnv lib_backtrace_{"ORRIN_LIB_BACKTRACE", std::nullopt};
    ScopedEnv backtrace_{"ORRIN_BACKTRACE", std::nullopt};
    FreshRuntimeDecisions fresh_;
};

TEST_F(ErrorValueTest, RendersMessageAndCauses) {
    struct Row {
        const char* name;
        std::string message;
        std::vector<std::string> causes;
        std::string expected;
    };
    // The multi-line rows fix the indentation: four spaces under a single cause, seven under a
    // numbered one. In the row of eleven, 10 takes one space less than 9, which keeps the colons
    // in one column.
    const Row rows[] = {
        {"no cause", "binding mapped has a non-F16 slice", {}, "binding mapped has a non-F16 slice"},
        {"one cause", "M", {"C"}, "M\n\nCaused by:\n    C"},
        {"two causes", "M", {"A", "B"}, "M\n\nCaused by:\n    0: A\n    1: B"},
        {"multi-line single cause", "M", {"L1\nL2"}, "M\n\nCaused by:\n    L1\n    L2"},
        {"multi-line first of two causes", "M", {"L1\nL2", "B"}, "M\n\nCaused by:\n    0: L1\n       L2\n    1: B"},
        {"empty cause texts", "M", {"", ""}, "M\n\nCaused by:\n    0: \n    1: "},
        {"eleven causes align the numbers", "M", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
         "M\n\nCaused by:\n    0: a\n    1: b\n    2: c\n    3: d\n    4: e\n    5: f\n    6: g\n    7: h\n"
         "    8: i\n    9: j\n   10: k"},
        {"multi-line message", "first\nsecond", {}, "first\nsecond"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ErrorValue error(row.message, row.causes);
        EXPECT_EQ(error.stack_trace(), nullptr);
        EXPECT_EQ(error.debug_rendering(), row.expected);
    }
}

TEST_F(ErrorValueTest, CaptureDecisionFollowsTheEnvironment) {
    struct Row {
        const char* name;
        std::optional<std::string> lib_backtrace;
        std::optional<std::string> backtrace;
        bool captures;
    };
    const Row rows[] = {
        {"neither set", std::nullopt, std::nullopt, false},
        {"backtrace 1", std::nullopt, "1", true},
        {"backtrace full", std::nullopt, "full", true},
        {"backtrace 0", std::nullopt, "0", false},
        {"backtrace empty", std::nullopt, "", true},
        {"lib backtrace 0 wins over backtrace 1", "0", "1", false},
        {"lib backtrace 1 wins over backtrace 0", "1", "0", true},
        {"lib backtrace not UTF-8 counts as unset", "\xff", "1", true},
        {"backtrace not UTF-8 counts as unset", std::nullopt, "\xc3", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both variables are set on each pass, nullopt standing for unset, so no row depends on
        // the one before it.
        ScopedEnv lib("ORRIN_LIB_BACKTRACE", row.lib_backtrace);
        ScopedEnv plain("ORRIN_BACKTRACE", row.backtrace);
        // Without this the decision made for the first row would answer for all the others.
        detail::reset_error_trace_decision();
        EXPECT_EQ(ErrorValue("e").stack_trace() != nullptr, row.captures);
    }
}

TEST_F(ErrorValueTest, DecisionIsKeptOnceMade) {
    EXPECT_EQ(ErrorValue("first").stack_trace(), nullptr);
    // Set after the first error has made the decision and without a reset, so the errors below
    // must still carry no trace.
    ScopedEnv plain("ORRIN_BACKTRACE", "1");
    EXPECT_EQ(ErrorValue("second").stack_trace(), nullptr);
    EXPECT_EQ(conversion_failure().stack_trace(), nullptr);
}

TEST_F(ErrorValueTest, RendersTraceAfterCausesWithoutTrailingWhiteSpace) {
    ScopedEnv plain("ORRIN_BACKTRACE", "1");
    // Comes after the variable is set, because the next error decides from the environment as it
    // is then.
    detail::reset_error_trace_decision();
    const ErrorValue error("M", {"C"});
    // Stops here without a trace, since the checks below all read the rendered backtrace.
    ASSERT_NE(error.stack_trace(), nullptr);
    const std::string text = error.debug_rendering();
    const std::string head = "M\n\nCaused by:\n    C\n\nStack backtrace:\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The test's name is part of the class that TEST_F generates, so it appears in the frame of
    // this test body. The constructor's own frame must not appear: the trace is meant to begin
    // where the error was made.
    EXPECT_NE(text.find("RendersTraceAfterCausesWithoutTrailingWhiteSpace"), std::string::npos) << text;
    EXPECT_EQ(text.find("ErrorValue::ErrorValue"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), ' ');
}

TEST_F(ErrorValueTest, ConversionFailureMessage) {
    EXPECT_EQ(conversion_failure().debug_rendering(), "out of range integral type conversion attempted");
}

}  // namespace
}  // namespace orrin
