// 10,000 trivial tests under GoogleTest, Trivial.t0000 to Trivial.t9999,
// registered in a loop through its public registration call (TEST() does the
// same registration through a class per test, at minutes of compile time).

#include <gtest/gtest.h>

#include <cstdio>

#include "perf/many.h"

namespace {

class TrivialTest : public testing::Test {
public:
    void TestBody() override {}
};

const bool registered = [] {
    for (int i = 0; i < perf::many_tests; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d", i);
        testing::RegisterTest("Trivial", name, nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new TrivialTest; });
    }
    return true;
}();

}  // namespace
