#pragma once

#include <cstdint>
#include <functional>

#include "runner/execution/run_records.h"

namespace orrin {

/// The timer handed to a benchmark function. The benchmark calls iter() once
/// with the code to measure; the timer warms it up, then takes repeated
/// samples and summarises them in nanoseconds per iteration.
class BenchTimer {
public:
    /// Measures `body`. Call it once per benchmark function.
    void iter(const std::function<void()>& body);
    /// Bytes processed per iteration, for a throughput figure (0: none).
    void set_bytes(std::uint64_t bytes) { bytes_ = bytes; }

    /// The summary after iter(); all zero when iter() was never called.
    const BenchSamples& samples() const { return samples_; }
    /// Throughput in MiB/s from set_bytes and the median (0 when not set).
    std::uint64_t mib_per_second() const;

private:
    std::uint64_t bytes_ = 0;
    BenchSamples samples_;
};

}  // namespace orrin
