#include "runner/execution/bench_timer.h"

#include <gtest/gtest.h>

#include <functional>

namespace orrin {
namespace {

TEST(BenchTimer, OnceModeRunsTheBodyOnceAndMeasuresNothing) {
    BenchTimer timer(BenchTimer::Mode::Once);
    timer.set_bytes(1000);
    int calls = 0;
    timer.iter([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(timer.samples().median, 0);
    EXPECT_EQ(timer.mib_per_second(), 0u);
}

TEST(BenchTimer, MeasuresOrderedSamplesInNanosecondsPerIteration) {
    BenchTimer timer;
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
    // A hundred additions take well under a millisecond.
    EXPECT_LT(samples.median, 1e6);
}

TEST(BenchTimer, ThroughputNeedsAByteCount) {
    BenchTimer timer;
    timer.iter([] {});
    EXPECT_EQ(timer.mib_per_second(), 0u);
    timer.set_bytes(1 << 20);
    // At most a nanosecond counts per iteration: a megabyte per iteration is
    // then well above a thousand megabytes per second.
    if (timer.samples().median <= 1.0) {
        EXPECT_EQ(timer.mib_per_second(), 1048576u);
    }
    EXPECT_GT(timer.mib_per_second(), 0u);
}

TEST(BenchTimer, AcceptsAStdFunctionBody) {
    BenchTimer timer(BenchTimer::Mode::Once);
    int calls = 0;
    const std::function<void()> body = [&] { ++calls; };
    timer.iter(body);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orrin
