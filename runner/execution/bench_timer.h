#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "../records/bench_samples.h"

namespace orrin {

/// Throughput in megabytes (10^6 bytes) per second of a body that handles
/// `bytes` per iteration in `ns_per_iteration`; 0 when no byte count is set.
/// A body faster than a nanosecond per iteration counts as one nanosecond.
std::uint64_t megabytes_per_second(std::uint64_t bytes, double ns_per_iteration);

/// The timer handed to a benchmark function. The benchmark calls iter() once
/// with the code to measure; the timer warms it up, then takes repeated
/// samples and summarises them in nanoseconds per iteration.
class BenchTimer {
public:
    enum class Mode {
        Measure,  // warm up, then sample (a benchmark run as a benchmark)
        Once,     // run the body a single time (a benchmark run as a plain test)
    };

    BenchTimer() = default;
    explicit BenchTimer(Mode mode) : mode_(mode) {}

    /// Measures `body`, any callable taking no argument. Call it once per
    /// benchmark function. The body is called through one indirect call per
    /// batch of iterations, not one per iteration.
    template <class Body>
    void iter(Body&& body) {
        using Stored = std::remove_reference_t<Body>;
        measure(&run_batch<Stored>, const_cast<void*>(static_cast<const void*>(std::addressof(body))));
    }
    /// Bytes processed per iteration, for a throughput figure (0: none).
    void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

    /// The summary after iter(); all zero when iter() was never called or in
    /// Once mode.
    const BenchSamples& samples() const { return samples_; }
    /// Throughput in megabytes (10^6 bytes) per second from set_bytes and the
    /// median; 0 when no byte count was set or nothing was measured.
    std::uint64_t mib_per_second() const;

private:
    using BatchRunner = void (*)(void* body, std::uint64_t iterations);

    template <class Stored>
    static void run_batch(void* body, std::uint64_t iterations) {
        Stored& callable = *static_cast<Stored*>(body);
        for (std::uint64_t i = 0; i < iterations; ++i) callable();
    }

    void measure(BatchRunner run, void* body);

    Mode mode_ = Mode::Measure;
    std::uint64_t bytes_ = 0;
    BenchSamples samples_;
    bool measured_ = false;
};

}  // namespace orrin
