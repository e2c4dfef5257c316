// One tenth of the 10,000 trivial tests under GoogleTest (PERF_PART picks
// which tenth): Trivial.t0000 to Trivial.t9999.

#include <gtest/gtest.h>

#include "perf/name_grid.h"

#define PERF_GTEST_TRIVIAL(id) \
    TEST(Trivial, id) {}

PERF_DECLARE_1000(PERF_GTEST_TRIVIAL, PERF_PASTE(t, PERF_PART))
