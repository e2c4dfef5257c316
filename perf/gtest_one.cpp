// One trivial test under GoogleTest.

#include <gtest/gtest.h>

TEST(Perf, Trivial) {}
