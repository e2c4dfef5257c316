// 200 tests that each burn 2 ms of CPU time, one of which (c100::burns)
// crashes when PERF_CRASH is set: the cost of a death under
// ORRIN_TEST_ISOLATION=restart against the same run without it.

#include <cstdlib>

#include "perf/burn.h"
#include "perf/name_grid.h"
#include "runner/test.h"

namespace {

const bool crashes = std::getenv("PERF_CRASH") != nullptr;
int* volatile null_pointer = nullptr;

__attribute__((no_sanitize("null"))) void crash_when_asked(bool chosen) {
    if (chosen && crashes) *null_pointer = 1;
}

}  // namespace

#define PERF_ORRIN_CRASH(id)                                   \
    namespace id {                                             \
    ORRIN_TEST(burns) {                                        \
        perf::burn_thread_cpu(perf::cpu_test_burn);            \
        crash_when_asked(__builtin_strcmp(#id, "c100") == 0);  \
        return {};                                             \
    }                                                          \
    }

PERF_DECLARE_100(PERF_ORRIN_CRASH, c0)
PERF_DECLARE_100(PERF_ORRIN_CRASH, c1)

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
