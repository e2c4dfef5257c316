// 10,000 trivial tests on the runner, t0000::trivial to t9999::trivial.
// They are registered in a loop through the same registrar the ORRIN_TEST
// declaration uses (only the qualified name is formatted here instead of read
// from the compiler's rendering): 10,000 separate declarations cost minutes of
// compile time and measure the same thing.

#include <cstdio>

#include "perf/many.h"
#include "runner/test.h"

namespace {

orrin::Result<void> trivial() { return {}; }

const bool registered = [] {
    for (int i = 0; i < perf::many_tests; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d::trivial", i);
        orrin::detail::Registrar<&orrin::test_result_wrapper<&trivial>>(
            name, std::source_location::current(), ORRIN_DETAIL_SOURCE_ROOT, sizeof("ORRIN_TEST(") - 1, "trivial");
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
