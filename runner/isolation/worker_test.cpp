#include "runner/isolation/worker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrin {
namespace {

TestResult passes() { return {}; }

TestEntry named(std::string name) {
    TestEntry entry{{}, &passes};
    entry.desc.name = std::move(name);
    entry.desc.resource_locks = {"db"};
    return entry;
}

// A refused name ends the worker (refuse_in_worker); the e2e tests see that.
TEST(RequestedTest, ARegisteredNameOrAnAttemptOfOneRunsUnderTheNameAsked) {
    const std::vector<TestEntry> registry = {named("a::b"), named("a::c #2")};
    const TestsByName tests = tests_by_name(registry);
    // A registered name wins over reading it as an attempt ("a::c #2").
    for (const std::string asked : {"a::b", "a::b #7", "a::c #2"}) {
        SCOPED_TRACE(asked);
        const auto test = requested_test(tests, RunRequest{9, RunAs::Test, asked});
        ASSERT_NE(test, nullptr);
        EXPECT_EQ(test->id, 9u);
        EXPECT_EQ(test->run_as, RunAs::Test);
        EXPECT_EQ(test->entry.desc.name, asked);
        EXPECT_EQ(test->entry.desc.resource_locks, std::vector<std::string>{"db"});
    }
}

}  // namespace
}  // namespace orrin
