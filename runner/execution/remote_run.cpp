/*
 * Hands events from one thread to another through a queue under a single mutex: push and push_all
 * append and wake a waiter, and wait_until takes from the front, so events come out in the order
 * they went in.
 */
#include "runner/execution/remote_run.h"

#include <utility>

namespace orrin {

void RemoteEvents::push(RemoteEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    arrived_.notify_one();
}

void RemoteEvents::push_all(std::vector<RemoteEvent>& events) {
    if (events.empty()) return;
    {
        std::lock_guard lock(mutex_);
        for (RemoteEvent& event : events) events_.push_back(std::move(event));
    }
    // The events were moved from, so the caller gets its vector back empty and can fill it again.
    events.clear();
    arrived_.notify_one();
}

std::optional<RemoteEvent> RemoteEvents::wait_until(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    const auto any = [&] { return !events_.empty(); };
    if (deadline) {
        // False only when the deadline passed with the queue still empty; an event already queued
        // is returned even for a deadline in the past.
        if (!arrived_.wait_until(lock, *deadline, any)) return std::nullopt;
    } else {
        arrived_.wait(lock, any);
    }
    RemoteEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace orrin
