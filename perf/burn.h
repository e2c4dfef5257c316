#pragma once

#include <chrono>

namespace perf {

/// Keeps the calling thread busy until it has used `amount` of CPU time; time
/// spent waiting for a processor does not count, so the work per call is the
/// same however many threads share the machine.
void burn_thread_cpu(std::chrono::nanoseconds amount);

/// CPU time each test of the CPU-bound suites burns.
inline constexpr std::chrono::milliseconds cpu_test_burn{2};

}  // namespace perf
