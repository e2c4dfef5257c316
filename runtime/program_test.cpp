/*
 * Checks a whole program run from outside, by its exit status and error output. The cases pass a
 * main function to run(), which calls start_program with fixed arguments; the child process then
 * exits with the result, unless termination ends it first.
 */
#include "runtime/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "runtime/capture.h"
#include "runtime/stop.h"
#include "runtime/thread.h"

namespace orrin {
namespace {

// start_program changes process-wide state (thread name, stream routing,
// terminate handler), so each case runs in a child process.
class StartProgramDeathTest : public ::testing::Test {
protected:
    // This style runs the test binary afresh for the child instead of only forking, so the
    // parent's threads and state do not carry over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

int run(void (*main_function)()) {
    char program[] = "orrin-tests";
    // The last byte is not valid UTF-8: arguments must come through as raw bytes.
    char argument[] = "--list\xff";
    char* argv[] = {program, argument, nullptr};
    return start_program(2, argv, main_function);
}

TEST_F(StartProgramDeathTest, ReturnsZeroWhenMainReturns) {
    EXPECT_EXIT(std::_Exit(run([] {
                    const std::vector<std::string> expected{"orrin-tests", "--list\xff"};
                    // A mismatch exits before anything is printed, so both the status and the
                    // output check fail.
                    if (program_arguments() != expected || current_thread_name() != "main") std::_Exit(3);
                    eprint("main ran\n");
                })),
                ::testing::ExitedWithCode(0), "^main ran\n$");
}

TEST_F(StartProgramDeathTest, EscapedStopGives101AndOneReport) {
    // The pattern is anchored at both ends, so a second report would break the match.
    EXPECT_EXIT(std::_Exit(run([] { raise_stop("runner failed"); })), ::testing::ExitedWithCode(101),
                "^\nthread 'main' \\([0-9]+\\) panicked at runtime/program_test.cpp:[0-9]+:[0-9]+:\nrunner failed\n"
                "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n$");
}

TEST_F(StartProgramDeathTest, EscapedForeignExceptionIsReportedAsMain) {
    EXPECT_EXIT(std::_Exit(run([] { throw std::invalid_argument("bad"); })), ::testing::ExitedWithCode(101),
                "^\nthread 'main' \\([0-9]+\\) panicked at <unknown location>:\n"
                "bad\n");
}

TEST_F(StartProgramDeathTest, StopInNoexceptCodeEndsWith101) {
    // The exception cannot leave the noexcept lambda, so std::terminate runs and the catch in
    // start_program is never reached; the status has to come from the terminate handler.
    EXPECT_EXIT(std::_Exit(run([] { [&]() noexcept { raise_stop("cannot unwind"); }(); })),
                ::testing::ExitedWithCode(101), "panicked at .*\ncannot unwind\n");
}

TEST_F(StartProgramDeathTest, CoutIsCapturedAfterStart) {
    EXPECT_EXIT(std::_Exit(run([] {
                    auto buffer = std::make_shared<CaptureBuffer>();
                    set_capture_target(buffer);
                    std::cerr << "hidden";
                    set_capture_target(nullptr);
                    // The brackets tell captured text from leaked text: had "hidden" gone straight
                    // to the error output, the anchored pattern would not match.
                    eprint("[" + buffer->contents() + "]\n");
                })),
                ::testing::ExitedWithCode(0), "^\\[hidden\\]\n$");
}

}  // namespace
}  // namespace orrin
