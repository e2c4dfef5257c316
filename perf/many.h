#pragma once

namespace perf {

/// The number of trivial tests in the many-test suites.
inline constexpr int many_tests = 10000;

}  // namespace perf
