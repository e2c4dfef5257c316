// Must not compile: a table test needs a row, and an empty orrin::rows list is
// refused where it is written. The test that builds it expects one error.
#include "runner/test.h"

namespace compile_fail {

const auto no_rows = orrin::rows<int>({});

ORRIN_TABLE_TEST(has_no_rows, no_rows) { return {}; }

}  // namespace compile_fail
