// The runner's self-tests judged from outside: orrin_self_tests runs the
// runner's own unit tests on the runner, so a runner that reported green
// while running nothing, or while missing failures, would pass them. Here the
// listing and the summary must agree, and the canaries (tests that must fail)
// must be there to be counted.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

const std::string self_tests = ORRIN_E2E_SELF_TESTS;

std::size_t line_count(const std::string& text) {
    std::size_t lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with(": test")) ++lines;
    }
    return lines;
}

TEST(SelfTests, RunEveryListedTestThatIsNotIgnoredAndPass) {
    const ProcessResult listed = run_process({self_tests, {"--list", "--format", "terse"}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const ProcessResult ignored = run_process({self_tests, {"--list", "--format", "terse", "--ignored"}});
    ASSERT_EQ(ignored.status, 0) << ignored.err;
    const std::size_t listed_count = line_count(listed.out);
    // A listing that lost its tests would agree with an empty run.
    ASSERT_GE(listed_count, 50u) << listed.out;
    EXPECT_NE(listed.out.find("canaries::failed_assert_eq_is_seen: test\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("canaries::failed_check_on_a_started_thread_is_seen: test\n"), std::string::npos);

    const ProcessResult run = run_process({self_tests, {}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(run.timed_out);
    std::smatch summary;
    const std::regex summary_line(
        R"(\ntest result: ok\. (\d+) passed; 0 failed; (\d+) ignored; 0 measured; 0 filtered out;)");
    ASSERT_TRUE(std::regex_search(run.out, summary, summary_line)) << run.out;
    const std::size_t passed = std::stoul(summary[1].str());
    const std::size_t ignored_in_run = std::stoul(summary[2].str());
    // Ignored in the run: ignored by attribute (listed with --ignored) or skipped while running.
    EXPECT_GE(ignored_in_run, line_count(ignored.out));
    EXPECT_EQ(passed, listed_count - ignored_in_run);
    EXPECT_NE(run.out.find("\nrunning " + std::to_string(listed_count) + " tests\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace orrin::e2e
