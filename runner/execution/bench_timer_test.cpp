/*
 * Checks the benchmark timer through its public calls: a body passed to iter() is counted or
 * timed, then the summary and throughput are read back. Timings vary by machine, so measured runs
 * are checked by ordering and bounds, while exact figures come from the pure conversion function.
 */
#include "runner/execution/bench_timer.h"

#include <gtest/gtest.h>

#include <functional>

namespace orrin {
namespace {

TEST(BenchTimer, OnceModeRunsTheBodyOnceAndMeasuresNothing) {
    BenchTimer timer(BenchTimer::Mode::Once);
    // With bytes set, the zero below depends on the unmeasured state: a median of 0 would count as
    // 1 ns and give 1000000.
    timer.set_bytes(1000);
    int calls = 0;
    timer.iter([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(timer.samples().median, 0);
    EXPECT_EQ(timer.mib_per_second(), 0u);
}

TEST(BenchTimer, MeasuresOrderedSamplesInNanosecondsPerIteration) {
    BenchTimer timer;
    // Volatile keeps the loop from being optimised away, so each call takes real time.
    volatile std::uint64_t sink = 0;
    std::uint64_t calls = 0;
    timer.iter([&] {
        ++calls;
        for (int i = 0; i < 100; ++i) sink = sink + static_cast<std::uint64_t>(i);
    });
    const BenchSamples& samples = timer.samples();
    EXPECT_GT(samples.min, 0);
    EXPECT_LE(samples.min, samples.median);
    EXPECT_LE(samples.median, samples.max);
    EXPECT_EQ(samples.spread(), samples.max - samples.min);
    // Warm-up plus 50 samples of at least one iteration each.
    EXPECT_GT(calls, 50u);
}

TEST(BenchTimer, ThroughputNeedsAByteCount) {
    BenchTimer timer;
    timer.iter([] {});
    EXPECT_EQ(timer.mib_per_second(), 0u);
    // Setting bytes after iter() works because throughput is computed on each request.
    timer.set_bytes(1 << 20);
    EXPECT_EQ(timer.mib_per_second(), megabytes_per_second(1 << 20, timer.samples().median));
}

TEST(MegabytesPerSecond, FromBytesPerIterationAndTheMedian) {
    struct Row {
        const char* name;
        std::uint64_t bytes;
        double ns_per_iteration;
        std::uint64_t expected;
    };
    // Fractions are truncated: 1048576 bytes per 1e6 ns is 1048.576, giving 1048.
    const Row rows[] = {
        {"no byte count", 0, 10.0, 0},
        {"a byte per nanosecond", 1, 1.0, 1000},
        {"a mebibyte per nanosecond", 1 << 20, 1.0, 1048576000},
        {"faster than a nanosecond counts as one", 1 << 20, 0.25, 1048576000},
        {"a mebibyte per millisecond", 1 << 20, 1e6, 1048},
        {"a kilobyte per second rounds down to 0", 1000, 1e9, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(megabytes_per_second(row.bytes, row.ns_per_iteration), row.expected);
    }
}

TEST(BenchTimer, AcceptsAStdFunctionBody) {
    BenchTimer timer(BenchTimer::Mode::Once);
    int calls = 0;
    // A const callable loses its const in iter()'s void pointer and regains it in run_batch.
    const std::function<void()> body = [&] { ++calls; };
    timer.iter(body);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orrin
