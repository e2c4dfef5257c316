/*
 * Hands test completions from pushing threads to a taking thread in arrival order. The mutex
 * guards the deque, and each take removes the front entry under it, whether the caller blocks,
 * blocks up to a deadline or does not block.
 */
#include "runner/execution/completion_queue.h"

#include <utility>

namespace orrin {

void CompletionQueue::push(TestCompletion completion) {
    {
        std::lock_guard lock(mutex_);
        completions_.push_back(std::move(completion));
    }
    // Notified after the lock's scope has closed, so the woken thread does not run straight into a
    // mutex still held here.
    arrived_.notify_one();
}

TestCompletion CompletionQueue::wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !completions_.empty(); });
    TestCompletion completion = std::move(completions_.front());
    completions_.pop_front();
    return completion;
}

std::optional<TestCompletion> CompletionQueue::wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !completions_.empty(); })) return std::nullopt;
    TestCompletion completion = std::move(completions_.front());
    completions_.pop_front();
    return completion;
}

std::optional<TestCompletion> CompletionQueue::take_if_any() {
    std::lock_guard lock(mutex_);
    if (completions_.empty()) return std::nullopt;
    TestCompletion completion = std::move(completions_.front());
    completions_.pop_front();
    return completion;
}

}  // namespace orrin
