#include "runner/abnormal_end/capture_guards.h"

#include <gtest/gtest.h>

#include "runtime/capture.h"
#include "runtime/os.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

void stop_that_cannot_unwind() noexcept { raise_stop("the last words"); }

TEST(CaptureGuardsDeathTest, AFatalStopFlushesTheCapturedOutputBeforeTheReportGoesOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The flush goes to standard error here so that the death test sees both it
    // and the report, in their order.
    EXPECT_EXIT(
        {
            install_stop_termination();
            install_capture_guards();
            detail::set_fatal_flush_fd(standard_error_fd);
            auto buffer = std::make_shared<CaptureBuffer>();
            buffer->append("printed by the test\n");
            set_capture_target(buffer);
            stop_that_cannot_unwind();
        },
        ::testing::ExitedWithCode(101),
        "^printed by the test\n\nthread '[^']*' \\([0-9]+\\) panicked at [^\n]*:\nthe last words\n");
}

TEST(CaptureGuards, InstallTurnsInheritanceOnAndRemoveKeepsIt) {
    set_capture_inheritance(false);
    install_capture_guards();
    EXPECT_TRUE(capture_inheritance());
    remove_fatal_stop_flush();
    EXPECT_TRUE(capture_inheritance());
}

}  // namespace
}  // namespace orrin
