// Stop reports under conditions that once broke them: small test-thread stacks
// with traces on, a stack so large that no test thread can start, and two
// tests stopping at once with traces on (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// The build has to define the macro with the fixture's path, or this file does not compile.
constexpr const char* fixture_concurrent_stops = ORRIN_E2E_FIXTURE_CONCURRENT_STOPS;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A stop on a test thread whose stack was asked for in mere bytes must still end as an ordinary
// failure: status 101, the report in the captured output and nothing on stderr. A stack overflow
// while reporting would kill the process and break all of these at once.
TEST(StopReports, SmallTestStacksStillFitTheFailurePath) {
    struct Case {
        std::string min_stack;
        std::string backtrace;
    };
    const std::vector<Case> cases = {{"1", "1"}, {"4096", "1"}, {"16384", "1"}, {"16384", "full"}, {"16384", "0"}};
    for (const Case& row : cases) {
        ProcessRequest request{fixture_basic,
                               {"--exact", "basic::fails_check"},
                               {{"ORRIN_MIN_STACK", row.min_stack}, {"ORRIN_BACKTRACE", row.backtrace}}};
        SCOPED_TRACE(describe(request));
        ProcessResult result = run_process(request);
        EXPECT_EQ(result.status, 101) << result.err;
        EXPECT_TRUE(contains(result.out, "test basic::fails_check ... FAILED\n")) << result.out;
        EXPECT_TRUE(contains(result.out, "assertion `left == right` failed: sum\n")) << result.out;
        // Both sides are booleans, so the header is required for "1" and "full" and forbidden for
        // "0".
        EXPECT_EQ(contains(result.out, "stack backtrace:\n"), row.backtrace != "0") << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// The trace here belongs to the error value a test returns, so ORRIN_LIB_BACKTRACE is set and
// ORRIN_BACKTRACE is not. Its header starts with a capital S, unlike that of a failed check, and
// contains() tells the two apart by case.
TEST(StopReports, SmallTestStacksStillFitAReturnedErrorTrace) {
    ProcessRequest request{fixture_basic,
                           {"--exact", "basic::fails_returned_error"},
                           {{"ORRIN_MIN_STACK", "16384"}, {"ORRIN_LIB_BACKTRACE", "1"}}};
    ProcessResult result = run_process(request);
    EXPECT_EQ(result.status, 101) << result.err;
    EXPECT_TRUE(contains(result.out, "Error: disk \"full\"\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "Stack backtrace:\n")) << result.out;
}

// 281474976710656 is 2^48. Both tests still pass on the runner's thread, and the warning comes
// once, not once per test. The fixture holds 17 tests, 2 selected and 15 filtered out, so adding
// one there changes this text.
TEST(StopReports, TestsRunOnTheRunnerThreadWithOneNoticeWhenNoThreadStarts) {
    // Far beyond any address space: every thread start fails for lack of resources.
    check_run({fixture_basic,
               {"--exact", "basic::passes", "basic::passes_with_output"},
               {{"ORRIN_MIN_STACK", "281474976710656"}}},
              {"\nrunning 2 tests\n"
               "test basic::passes ... ok\n"
               "test basic::passes_with_output ... ok\n"
               "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out; finished in S.SSs\n\n",
               "warning: a test thread could not be started (Resource temporarily unavailable (os error 11), "
               "stack size 281474976710656 bytes); tests without a thread of their own run on the runner's thread\n",
               0});
}

// Either test may finish first, so the output is searched for each report and not compared whole.
TEST(StopReports, TwoTestsStoppingAtOnceWithTraces) {
    for (const char* backtrace : {"1", "full"}) {
        ProcessRequest request{fixture_concurrent_stops, {"--test-threads=2"}, {{"ORRIN_BACKTRACE", backtrace}}};
        SCOPED_TRACE(describe(request));
        ProcessResult result = run_process(request);
        EXPECT_EQ(result.status, 101) << result.err;
        EXPECT_EQ(result.err, "");
        for (const char* name : {"first", "second"}) {
            EXPECT_TRUE(contains(result.out, std::string("---- stops::") + name + " stdout ----\n\nthread 'stops::" +
                                                 name + "' (")) << result.out;
        }
        // The text is matched in one piece from the message to the trace header, so lines of the
        // other test's report mixed into it would fail the search.
        EXPECT_TRUE(contains(result.out, "failed: first\n check: orrin::assert_eq(1, 2, \"first\")\n"
                                          "  left: 1\n right: 2\nstack backtrace:\n")) << result.out;
        EXPECT_TRUE(contains(result.out, "failed: second\n check: orrin::assert_eq(3, 4, \"second\")\n"
                                          "  left: 3\n right: 4\nstack backtrace:\n")) << result.out;
    }
}

}  // namespace
}  // namespace orrin::e2e
