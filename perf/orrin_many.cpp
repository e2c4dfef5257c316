// One tenth of the 10,000 trivial tests on the runner (PERF_PART picks which
// tenth): tests t0000::trivial to t9999::trivial.

#include "perf/name_grid.h"
#include "runner/test.h"

#define PERF_ORRIN_TRIVIAL(id)             \
    namespace id {                         \
    ORRIN_TEST(trivial) { return {}; }     \
    }

PERF_DECLARE_1000(PERF_ORRIN_TRIVIAL, PERF_PASTE(t, PERF_PART))
