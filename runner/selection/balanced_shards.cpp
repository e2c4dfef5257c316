#include "runner/selection/balanced_shards.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>
#include <utility>

namespace orrin {
namespace {

/// One thread of one shard, by its load so far; ties go to the lower slot, and
/// slot = thread x shard_count + shard, so equal loads fill every shard's
/// first thread before any shard's second.
struct ThreadLoad {
    Duration load{0};
    std::uint64_t slot = 0;

    bool operator>(const ThreadLoad& other) const {
        return std::pair(load, slot) > std::pair(other.load, other.slot);
    }
};

using LeastLoadedFirst = std::priority_queue<ThreadLoad, std::vector<ThreadLoad>, std::greater<>>;

}  // namespace

std::vector<Duration> estimated_durations(std::span<const TestCost> tests) {
    std::vector<Duration> known;
    for (const TestCost& test : tests) {
        if (test.recorded) known.push_back(*test.recorded);
    }
    Duration unknown = unknown_test_default;
    if (!known.empty()) {
        const auto middle = known.begin() + static_cast<std::ptrdiff_t>((known.size() - 1) / 2);
        std::nth_element(known.begin(), middle, known.end());
        unknown = *middle;
    }
    std::vector<Duration> estimated;
    estimated.reserve(tests.size());
    for (const TestCost& test : tests) estimated.push_back(std::max(test.recorded.value_or(unknown), shortest_counted));
    return estimated;
}

std::vector<BalancedShard> balance_shards(std::span<const TestCost> tests, std::uint64_t shard_count,
                                          std::uint64_t threads) {
    shard_count = std::max<std::uint64_t>(shard_count, 1);
    threads = std::max<std::uint64_t>(threads, 1);
    const std::vector<Duration> durations = estimated_durations(tests);

    std::vector<std::uint64_t> longest_first(tests.size());
    std::iota(longest_first.begin(), longest_first.end(), std::uint64_t{0});
    std::sort(longest_first.begin(), longest_first.end(), [&](std::uint64_t a, std::uint64_t b) {
        if (durations[a] != durations[b]) return durations[a] > durations[b];
        if (tests[a].name != tests[b].name) return tests[a].name < tests[b].name;
        return a < b;
    });

    // No shard can use more threads than there are tests.
    const std::uint64_t slots = shard_count * std::min<std::uint64_t>(threads, std::max<std::size_t>(tests.size(), 1));
    LeastLoadedFirst loads;
    for (std::uint64_t slot = 0; slot < slots; ++slot) loads.push({Duration{0}, slot});

    std::vector<BalancedShard> shards(shard_count);
    for (const std::uint64_t position : longest_first) {
        ThreadLoad least = loads.top();
        loads.pop();
        least.load += durations[position];
        BalancedShard& shard = shards[least.slot % shard_count];
        shard.positions.push_back(position);
        // A shard runs its tests longest first, each on its first free thread:
        // the same choice as here, so its busiest thread ends the shard.
        shard.predicted = std::max(shard.predicted, least.load);
        loads.push(least);
    }
    return shards;
}

Duration predicted_makespan(std::span<const Duration> durations, std::uint64_t threads) {
    threads = std::max<std::uint64_t>(threads, 1);
    std::priority_queue<Duration, std::vector<Duration>, std::greater<>> free_at;
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(threads, durations.size()); ++k) free_at.push(Duration{0});
    Duration end{0};
    for (const Duration duration : durations) {
        const Duration finish = free_at.top() + duration;
        free_at.pop();
        free_at.push(finish);
        end = std::max(end, finish);
    }
    return end;
}

}  // namespace orrin
