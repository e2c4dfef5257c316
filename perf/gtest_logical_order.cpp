// The executable's own logical-order test run once under GoogleTest, so that
// the executable can be compared with a one-test binary doing the same work.

#define ORRIN_TESTS_NO_ENTRY
#include "crates/orrin-tests/src/main.cpp"

#include <gtest/gtest.h>

TEST(Perf, LogicalOrder) {
    const orrin::Result<void> result = tests::randomized_binding_values_follow_logical_slice_order();
    EXPECT_TRUE(result.has_value());
}
