// How many processors this process actually gets right now: two threads burn
// the same CPU time at once, and their total CPU time divided by the wall time
// is close to 2 on an idle machine with two free processors and close to 1
// when the machine is busy with other work.
// Usage: perf_processors [MILLISECONDS]   (CPU time per thread, default 200)

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "perf/burn.h"

namespace {

double now(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    const long milliseconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200;
    const std::chrono::milliseconds amount(milliseconds);
    const double wall_start = now(CLOCK_MONOTONIC);
    const double cpu_start = now(CLOCK_PROCESS_CPUTIME_ID);
    std::thread first([&] { perf::burn_thread_cpu(amount); });
    std::thread second([&] { perf::burn_thread_cpu(amount); });
    first.join();
    second.join();
    const double wall = now(CLOCK_MONOTONIC) - wall_start;
    const double cpu = now(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    std::printf("%.2f\n", cpu / wall);
    return 0;
}
