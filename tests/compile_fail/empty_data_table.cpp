// Must not compile: a table test needs a row, and an empty constexpr array of
// rows (a zero-size array, which GCC accepts without -Wpedantic) is refused
// like an empty orrin::rows list. The test that builds it expects one error.
#include "runner/test.h"

namespace compile_fail {

constexpr orrin::DataRow<int> no_rows[] = {};

ORRIN_TABLE_TEST(has_no_rows, no_rows) { return {}; }

}  // namespace compile_fail
