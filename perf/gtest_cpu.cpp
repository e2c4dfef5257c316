// 200 tests that each burn 2 ms of CPU time under GoogleTest: Burn.c000 to Burn.c199.

#include <gtest/gtest.h>

#include "perf/burn.h"
#include "perf/name_grid.h"

#define PERF_GTEST_BURN(id) \
    TEST(Burn, id) { perf::burn_thread_cpu(perf::cpu_test_burn); }

PERF_DECLARE_100(PERF_GTEST_BURN, c0)
PERF_DECLARE_100(PERF_GTEST_BURN, c1)
