/*
 * Checks where a returned error's text goes and which failure text the test gets. The capture
 * target is set just before the calls under test and cleared after them, and the complete text is
 * compared.
 */
#include "runner/records/test_result.h"

#include <gtest/gtest.h>

#include "runtime/capture.h"
#include "runtime/runtime_test_support.h"

namespace orrin {
namespace {

using testing::FakeReportDestination;
using testing::FreshRuntimeDecisions;
using testing::ScopedEnv;

/// Error values made while neither backtrace variable is set carry no trace.
class TestResultTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so both variables are changed before fresh_ is
    // constructed.
    ScopedEnv lib_backtrace_{"ORRIN_LIB_BACKTRACE", std::nullopt};
    ScopedEnv backtrace_{"ORRIN_BACKTRACE", std::nullopt};
    FreshRuntimeDecisions fresh_;
};

TEST_F(TestResultTest, ReturnedErrorGoesToCaptureOrStandardError) {
    const ErrorValue error("binding mapped has a non-F16 slice");
    {
        FakeReportDestination destination;
        report_returned_error(error);
        EXPECT_EQ(destination.contents(), "Error: binding mapped has a non-F16 slice\n");
    }
    {
        FakeReportDestination destination;
        auto buffer = std::make_shared<CaptureBuffer>();
        set_capture_target(buffer);
        report_returned_error(ErrorValue("M", {"A", "B"}));
        // Cleared before the checks, so that what this thread writes later does not land in this
        // test's buffer.
        set_capture_target(nullptr);
        EXPECT_EQ(buffer->contents(), "Error: M\n\nCaused by:\n    0: A\n    1: B\n");
        // An empty destination shows that capture takes the place of standard error instead of
        // adding to it.
        EXPECT_EQ(destination.contents(), "");
    }
}

TEST_F(TestResultTest, WrapperTurnsReturnedErrorIntoFailureText) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    const TestResult failed = test_result_from(Result<void>(std::unexpected(ErrorValue("boom"))));
    const TestResult passed = test_result_from(Result<void>());
    set_capture_target(nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "the test returned a termination value with a non-zero status code (1) which indicates a failure");
    EXPECT_TRUE(passed);
    // One line from two calls: the successful result wrote nothing.
    EXPECT_EQ(buffer->contents(), "Error: boom\n");
}

}  // namespace
}  // namespace orrin
