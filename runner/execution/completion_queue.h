#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "../records/run_records.h"

namespace orrin {

/// First-in first-out hand-over of completions: many test threads push, the
/// runner thread waits. Held through a shared_ptr by the runner and by every
/// test thread, so tests abandoned by fail-fast can still push after the run
/// has ended.
class CompletionQueue {
public:
    using Clock = std::chrono::steady_clock;

    void push(TestCompletion completion);
    /// Waits with no time limit.
    TestCompletion wait();
    /// Waits until `deadline` at most (not at all when it has passed); nothing
    /// when no completion arrived by then.
    std::optional<TestCompletion> wait_until(Clock::time_point deadline);
    /// The first completion when one is there, without waiting (and without a
    /// system call when there is none).
    std::optional<TestCompletion> take_if_any();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TestCompletion> completions_;
};

}  // namespace orrin
