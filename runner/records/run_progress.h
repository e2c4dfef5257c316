#pragma once

#include <atomic>
#include <cstdint>

#include "run_records.h"

namespace orrin {

/// What a machine-readable report keeps of its run for an abnormal end:
/// whether the run is under way, its counters (by counter_of, the rule of
/// RunSummary) and when it started. Written by the runner thread only; read
/// from any thread, a signal handler included, without locks.
class RunProgress {
public:
    /// The run's first line is written: from now on an abnormal end completes the report.
    void start(std::uint64_t test_count);
    /// A result is written.
    void count(const TestOutcome& outcome);
    /// The run's end is being written normally: an abnormal end writes nothing more.
    void finish();

    /// Started and not finished.
    bool under_way() const;
    std::uint64_t total() const { return total_.load(); }
    std::uint64_t passed() const { return passed_.load(); }
    std::uint64_t failed() const { return failed_.load(); }
    std::uint64_t ignored() const { return ignored_.load(); }
    std::uint64_t measured() const { return measured_.load(); }
    /// Nanoseconds since the start, on the monotonic clock. Async-signal-safe.
    std::uint64_t elapsed_nanoseconds() const;

private:
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> started_at_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> passed_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<std::uint64_t> ignored_{0};
    std::atomic<std::uint64_t> measured_{0};
};

}  // namespace orrin
