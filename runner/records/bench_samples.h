#pragma once

namespace orrin {

/// A benchmark's measured figures, in nanoseconds per iteration.
struct BenchSamples {
    double median = 0;
    double min = 0;
    double max = 0;
    double spread() const { return max - min; }
};

}  // namespace orrin
