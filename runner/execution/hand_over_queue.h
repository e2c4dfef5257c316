#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace orrin {

/// First-in first-out hand-over between threads: any number push, one waits.
template <class Item>
class HandOverQueue {
public:
    using Clock = std::chrono::steady_clock;

    void push(Item item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        arrived_.notify_one();
    }

    /// Waits with no time limit.
    Item wait() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return !items_.empty(); });
        return take_locked();
    }

    /// Waits until `deadline` at most (not at all when it has passed); nothing
    /// when no item arrived by then.
    std::optional<Item> wait_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [&] { return !items_.empty(); })) return std::nullopt;
        return take_locked();
    }

    /// The first item when one is there, without waiting.
    std::optional<Item> take_if_any() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        return take_locked();
    }

private:
    Item take_locked() {
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Item> items_;
};

}  // namespace orrin
