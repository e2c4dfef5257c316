#include <time.h>

#include <cstdint>

#include "perf/burn.h"

namespace perf {
namespace {

std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

void burn_thread_cpu(std::chrono::nanoseconds amount) {
    const std::chrono::nanoseconds end = thread_cpu_time() + amount;
    // The thread CPU clock is a system call; a little arithmetic between reads
    // keeps the loop mostly in user space.
    volatile std::uint64_t sink = 0;
    while (thread_cpu_time() < end) {
        for (std::uint64_t i = 0; i < 20000; ++i) sink = sink + i;
    }
}

}  // namespace perf
