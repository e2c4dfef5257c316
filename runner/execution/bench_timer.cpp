#include "runner/execution/bench_timer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace orrin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr std::size_t sample_count = 50;
// Iterations per sample are doubled until one sample takes this long, so that
// the clock's resolution and the call overhead are small beside it.
constexpr nanoseconds sample_target = std::chrono::milliseconds(1);
constexpr std::uint64_t max_iterations_per_sample = std::uint64_t{1} << 40;
// A body slower than the target still ends: sampling stops after this long.
constexpr nanoseconds sampling_budget = std::chrono::seconds(3);

}  // namespace

void BenchTimer::measure(BatchRunner run, void* body) {
    samples_ = {};
    measured_ = false;
    if (mode_ == Mode::Once) {
        run(body, 1);
        return;
    }

    auto time_batch = [&](std::uint64_t iterations) {
        const Clock::time_point start = Clock::now();
        run(body, iterations);
        return std::chrono::duration_cast<nanoseconds>(Clock::now() - start);
    };

    // Warm-up and calibration in one: the batches that find the size also
    // bring caches and branch predictors to their steady state.
    std::uint64_t iterations = 1;
    while (time_batch(iterations) < sample_target && iterations < max_iterations_per_sample) iterations *= 2;

    std::vector<double> per_iteration;
    per_iteration.reserve(sample_count);
    const Clock::time_point sampling_start = Clock::now();
    while (per_iteration.size() < sample_count) {
        const nanoseconds taken = time_batch(iterations);
        per_iteration.push_back(static_cast<double>(taken.count()) / static_cast<double>(iterations));
        if (Clock::now() - sampling_start >= sampling_budget) break;
    }

    std::sort(per_iteration.begin(), per_iteration.end());
    const std::size_t n = per_iteration.size();
    samples_.min = per_iteration.front();
    samples_.max = per_iteration.back();
    measured_ = true;
    samples_.median = n % 2 == 1 ? per_iteration[n / 2] : (per_iteration[n / 2 - 1] + per_iteration[n / 2]) / 2;
}

std::uint64_t megabytes_per_second(std::uint64_t bytes, double ns_per_iteration) {
    if (bytes == 0) return 0;
    const double bytes_per_second = static_cast<double>(bytes) * 1e9 / std::max(ns_per_iteration, 1.0);
    return static_cast<std::uint64_t>(bytes_per_second / 1e6);
}

std::uint64_t BenchTimer::mib_per_second() const {
    if (!measured_) return 0;
    return megabytes_per_second(bytes_, samples_.median);
}

}  // namespace orrin
