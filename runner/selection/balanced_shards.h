#pragma once

// Shards balanced by how long each test took in an earlier run. Every shard
// computes the whole partition from the same inputs and keeps its own part,
// so the shards agree without talking to each other.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "../../runtime/duration.h"

namespace orrin {

/// One selected test as the partition sees it: its name (the tie-breaker) and
/// what an earlier run recorded for it, if anything.
struct TestCost {
    std::string_view name;
    std::optional<Duration> recorded;
};

/// The part of the partition one shard runs.
struct BalancedShard {
    /// Positions in the selection, in the order the shard runs them: longest first.
    std::vector<std::uint64_t> positions;
    /// The shard's predicted makespan on its threads.
    Duration predicted{0};
};

/// What a test with no recorded duration counts as when no selected test has one.
inline constexpr Duration unknown_test_default = std::chrono::milliseconds(1);
/// The least a test counts as: tests recorded as taking no time at all are
/// still spread over the shards by number.
inline constexpr Duration shortest_counted = std::chrono::microseconds(1);

/// Each test's duration for the partition: its recorded one, else the median of
/// the recorded ones (the lower of the middle two for an even count), else
/// unknown_test_default; never below shortest_counted.
std::vector<Duration> estimated_durations(std::span<const TestCost> tests);

/// Splits the tests over `shard_count` shards of `threads` threads each (both
/// at least 1): longest first (ties by name, then position), each test to the
/// least loaded of the shard_count x threads threads, the shards' first
/// threads before their second ones. Every position is in exactly one shard.
std::vector<BalancedShard> balance_shards(std::span<const TestCost> tests, std::uint64_t shard_count,
                                          std::uint64_t threads);

/// How long `threads` threads take over `durations` started in this order,
/// each on the first thread that is free: the makespan the run loop gives.
Duration predicted_makespan(std::span<const Duration> durations, std::uint64_t threads);

}  // namespace orrin
