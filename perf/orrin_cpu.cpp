// 200 tests that each burn 2 ms of CPU time on the runner: c000::burns to c199::burns.

#include "perf/burn.h"
#include "perf/name_grid.h"
#include "runner/test.h"

#define PERF_ORRIN_BURN(id)                                    \
    namespace id {                                             \
    ORRIN_TEST(burns) {                                        \
        perf::burn_thread_cpu(perf::cpu_test_burn);            \
        return {};                                             \
    }                                                          \
    }

PERF_DECLARE_100(PERF_ORRIN_BURN, c0)
PERF_DECLARE_100(PERF_ORRIN_BURN, c1)

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
