/*
 * Checks the shard partition, the durations it assumes and the makespans it predicts. A table of
 * small selections is written as names and milliseconds, turned into costs, partitioned, and
 * turned back into names per shard, so that the expected values can be read and traced by hand. A
 * larger generated selection then checks what must hold for any shard and thread count: each test
 * lands in one shard, and the same input gives the same partition again.
 */
#include "runner/selection/balanced_shards.h"

#include "runner/test.h"

#include <string>
#include <vector>

namespace selection::balanced_shards {

using namespace orrin;

namespace {

using std::chrono::milliseconds;

/// A test by name, with its recorded milliseconds (negative: not recorded).
struct Recorded {
    std::string name;
    int ms = -1;
};

/// The costs name the tests by views into `tests`, which must outlive them.
std::vector<TestCost> costs_of(const std::vector<Recorded>& tests) {
    std::vector<TestCost> costs;
    for (const Recorded& test : tests) {
        // Zero is a recorded duration, not a missing one; the partition later raises it to
        // shortest_counted.
        costs.push_back({test.name, test.ms < 0 ? std::nullopt : std::optional<Duration>(milliseconds(test.ms))});
    }
    return costs;
}

/// Each shard's tests by name, in run order.
std::vector<std::vector<std::string>> names_by_shard(const std::vector<Recorded>& tests, std::uint64_t shards,
                                                     std::uint64_t threads) {
    // The costs keep the order of the tests, which is why a position in a shard can index the
    // tests again below.
    const std::vector<TestCost> costs = costs_of(tests);
    std::vector<std::vector<std::string>> named;
    for (const BalancedShard& shard : balance_shards(costs, shards, threads)) {
        // Added before the positions are read, so a shard without tests still gives an empty list
        // and the expected value needs one list per shard.
        std::vector<std::string>& names = named.emplace_back();
        for (const std::uint64_t position : shard.positions) names.push_back(tests.at(position).name);
    }
    return named;
}

struct PartitionRow {
    std::string title;
    std::vector<Recorded> tests;
    std::uint64_t shards = 1;
    std::uint64_t threads = 1;
    std::vector<std::vector<std::string>> expected;
};

}  // namespace

ORRIN_TEST(partitions_the_table) {
    // In the first row b (5) goes to shard 0 and d (4) to shard 1, c (3) joins d for 7, e (2)
    // joins b for 7, and a takes the tie to shard 0. In the row with the long test, a opens shard
    // 1, b takes shard 0's second thread and c shard 1's; d then goes to shard 1's first thread
    // and e back to shard 0's second, as all three stood at 10.
    const std::vector<PartitionRow> rows = {
        {"longest first, each to the least loaded shard",
         {{"a", 1}, {"b", 5}, {"c", 3}, {"d", 4}, {"e", 2}},
         2,
         1,
         {{"b", "e", "a"}, {"d", "c"}}},
        {"an unknown test counts as the median of the known ones",
         {{"a", 10}, {"b", 2}, {"c", 4}, {"u"}},
         2,
         1,
         {{"a"}, {"c", "u", "b"}}},
        {"equal durations go by name, whatever the selection order",
         {{"d", 1}, {"b", 1}, {"c", 1}, {"a", 1}},
         2,
         1,
         {{"a", "c"}, {"b", "d"}}},
        {"nothing known: every test counts the same and names decide",
         {{"c"}, {"a"}, {"b"}},
         2,
         1,
         {{"a", "c"}, {"b"}}},
        {"one test longer than all others together has a shard to itself",
         {{"huge", 1000}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}},
         2,
         1,
         {{"huge"}, {"d", "c", "b", "a"}}},
        {"more shards than tests leaves shards empty",
         {{"a", 1}, {"b", 2}},
         4,
         1,
         {{"b"}, {"a"}, {}, {}}},
        {"an empty selection", {}, 3, 1, {{}, {}, {}}},
        {"threads: a shard of two threads takes two long tests beside one of one",
         {{"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}, {"e", 10}, {"f", 10}},
         2,
         2,
         {{"a", "c", "e"}, {"b", "d", "f"}}},
        {"threads: the long test's shard fills its other thread",
         {{"long", 30}, {"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}, {"e", 10}},
         2,
         2,
         {{"long", "b", "e"}, {"a", "c", "d"}}},
        {"duplicate names stay two tests", {{"a", 5}, {"a", 5}}, 2, 1, {{"a"}, {"a"}}},
        {"tests that took no time are spread by number",
         {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}},
         2,
         1,
         {{"a", "c"}, {"b", "d"}}},
    };
    for (const PartitionRow& row : rows) {
        auto _ = orrin::context(row.title);
        expect_eq(names_by_shard(row.tests, row.shards, row.threads), row.expected);
    }
    return {};
}

ORRIN_TEST(every_test_is_in_exactly_one_shard_and_every_index_sees_the_same_partition) {
    // Skewed durations with unknown and tied ones, over many shard and thread counts.
    std::vector<Recorded> tests;
    // Names repeat after 50, so t0 to t46 occur twice and ties by name fall through to the
    // position. Every seventh test has no record; the others take 0 to 22 ms, with many equal.
    for (int k = 0; k < 97; ++k) tests.push_back({"t" + std::to_string(k % 50), k % 7 == 0 ? -1 : (k * k) % 23});
    const std::vector<TestCost> costs = costs_of(tests);
    // 200 shards exceed the 97 tests, so some must stay empty, and 1000 threads exceed what a
    // shard could use, so the thread count is capped at 97.
    for (const std::uint64_t shards : {1, 2, 3, 5, 16, 200}) {
        for (const std::uint64_t threads : {1, 2, 4, 1000}) {
            auto _ = orrin::context(std::to_string(shards) + " shards of " + std::to_string(threads) + " threads");
            const std::vector<BalancedShard> first = balance_shards(costs, shards, threads);
            assert_eq(first.size(), shards);
            // Counted by position, since names are not unique here: a lost test shows as 0 and one
            // given out twice as 2.
            std::vector<int> seen(tests.size(), 0);
            for (const BalancedShard& shard : first) {
                for (const std::uint64_t position : shard.positions) ++seen.at(position);
            }
            for (std::size_t position = 0; position < seen.size(); ++position) expect_eq(seen[position], 1, "position " + std::to_string(position));
            // Stands for another shard computing the partition by itself: the shards run disjoint
            // parts only if equal inputs give equal positions in equal order.
            const std::vector<BalancedShard> again = balance_shards(costs, shards, threads);
            for (std::uint64_t index = 0; index < shards; ++index) expect_eq(again[index].positions, first[index].positions);
        }
    }
    return {};
}

// Shard 0 runs a on one thread and c and f on the other, so it ends after max(30, 10 + 10) = 30
// ms, not after the sum of 50. Shard 1 has b and e beside d: max(20, 10) = 20 ms.
ORRIN_TEST(predicts_each_shards_makespan_on_its_threads) {
    const std::vector<Recorded> tests = {{"a", 30}, {"b", 10}, {"c", 10}, {"d", 10}, {"e", 10}, {"f", 10}};
    const std::vector<TestCost> costs = costs_of(tests);
    const std::vector<BalancedShard> shards = balance_shards(costs, 2, 2);
    expect_eq(shards[0].predicted, milliseconds(30));
    expect_eq(shards[1].predicted, milliseconds(20));
    return {};
}

ORRIN_TEST(estimates_the_unknown_as_the_median_or_the_default) {
    const auto estimate_of_unknown = [](std::vector<Recorded> tests) {
        // Added last and without a time, so back() is its estimate.
        tests.push_back({"unknown"});
        return estimated_durations(costs_of(tests)).back();
    };
    expect_eq(estimate_of_unknown({{"a", 7}, {"b", 1}, {"c", 3}}), milliseconds(3));
    // Sorted, the known times are 1, 3, 5 and 7; the index (4 - 1) / 2 = 1 picks 3, the lower
    // middle one, with no averaging to 4.
    expect_eq(estimate_of_unknown({{"a", 7}, {"b", 1}, {"c", 3}, {"d", 5}}), milliseconds(3));
    expect_eq(estimate_of_unknown({}), unknown_test_default);
    return {};
}

ORRIN_TEST(predicted_makespan_starts_each_test_on_the_first_free_thread) {
    // The order counts, as nothing is sorted here. With two threads the first is busy for 5 ms
    // while the second takes the three short tests and is done at 3, so the end is 5.
    const std::vector<Duration> durations = {milliseconds(5), milliseconds(1), milliseconds(1), milliseconds(1)};
    expect_eq(predicted_makespan(durations, 1), milliseconds(8));
    expect_eq(predicted_makespan(durations, 2), milliseconds(5));
    // Without durations no thread is queued and the loop never asks for the first free one, so the
    // result is 0 whatever the thread count.
    expect_eq(predicted_makespan({}, 4), Duration{0});
    return {};
}

}  // namespace selection::balanced_shards
