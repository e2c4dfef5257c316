/*
 * Keeps a run's start time, totals and state in atomics, so that another thread can read them
 * while results are being counted.
 */
#include "runner/records/run_progress.h"

#include "runtime/signal_safe_output.h"

namespace orrin {

void RunProgress::start(std::uint64_t test_count) {
    started_at_.store(monotonic_nanoseconds());
    total_.store(test_count);
    // Stored last, so a reader that sees under_way() return true also finds the start time and the
    // total already set.
    started_.store(true);
}

void RunProgress::count(const TestOutcome& outcome) {
    switch (counter_of(outcome)) {
        case ResultCounter::Passed: passed_.fetch_add(1); break;
        case ResultCounter::Failed: failed_.fetch_add(1); break;
        case ResultCounter::Ignored: ignored_.fetch_add(1); break;
        case ResultCounter::Measured: measured_.fetch_add(1); break;
    }
}

void RunProgress::finish() { finished_.store(true); }

bool RunProgress::under_way() const { return started_.load() && !finished_.load(); }

std::uint64_t RunProgress::elapsed_nanoseconds() const { return monotonic_nanoseconds() - started_at_.load(); }

}  // namespace orrin
