// One trivial test on the runner: the cost of a run with nothing in it.

#include "runner/test.h"

namespace perf {

ORRIN_TEST(trivial) { return {}; }

}  // namespace perf

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
