/*
 * Chooses the next test that can run beside those already running. start_next first retries the
 * tests passed over earlier, then advances through the untouched ones, and finish releases what a
 * test held so that a later start_next can succeed. The class does no locking of its own.
 */
#include "runner/execution/conflicts.h"

#include <algorithm>

namespace orrin {

TestClaims claims_of(const TestDescriptor& desc, bool runs) {
    if (!runs) return {};
    TestClaims claims{desc.exclusive, desc.resource_locks};
    // A name given twice is one lock.
    std::sort(claims.resource_locks.begin(), claims.resource_locks.end());
    claims.resource_locks.erase(std::unique(claims.resource_locks.begin(), claims.resource_locks.end()),
                                claims.resource_locks.end());
    return claims;
}

ConflictScheduler::ConflictScheduler(std::vector<TestClaims> claims) : claims_(std::move(claims)) {}

bool ConflictScheduler::can_start(std::size_t index) const {
    if (exclusive_running_) return false;
    const TestClaims& claims = claims_[index];
    if (claims.exclusive && running_ > 0) return false;
    return std::none_of(claims.resource_locks.begin(), claims.resource_locks.end(), [&](const std::string& lock) {
        return std::find(held_locks_.begin(), held_locks_.end(), lock) != held_locks_.end();
    });
}

void ConflictScheduler::mark_running(std::size_t index) {
    const TestClaims& claims = claims_[index];
    ++running_;
    if (claims.exclusive) exclusive_running_ = true;
    // can_start has ruled out held names and claims_of removes repeats, so a name is held at most
    // once.
    held_locks_.insert(held_locks_.end(), claims.resource_locks.begin(), claims.resource_locks.end());
}

std::optional<std::size_t> ConflictScheduler::start_next() {
    // Returning early keeps next_ in place; otherwise the loop below would move every remaining
    // test into waiting_.
    if (exclusive_running_) return std::nullopt;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (!can_start(*it)) continue;
        // Copied out first, because the erase invalidates the iterator.
        const std::size_t index = *it;
        waiting_.erase(it);
        mark_running(index);
        return index;
    }
    while (next_ < claims_.size()) {
        const std::size_t index = next_++;
        if (can_start(index)) {
            mark_running(index);
            return index;
        }
        waiting_.push_back(index);
    }
    return std::nullopt;
}

std::size_t ConflictScheduler::give_up_waiting() {
    // With four tests, 0 and 2 started and 1 waiting, next_ is 3, so 1 + (4 - 3) = 2 are given up.
    const std::size_t given_up = waiting_.size() + (claims_.size() - next_);
    waiting_.clear();
    next_ = claims_.size();
    return given_up;
}

void ConflictScheduler::finish(std::size_t index) {
    const TestClaims& claims = claims_[index];
    --running_;
    if (claims.exclusive) exclusive_running_ = false;
    for (const std::string& lock : claims.resource_locks) {
        // Needs the name to be present, so finish must be called exactly once for each started
        // index.
        held_locks_.erase(std::find(held_locks_.begin(), held_locks_.end(), lock));
    }
}

}  // namespace orrin
