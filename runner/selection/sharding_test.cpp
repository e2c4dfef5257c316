#include "runner/selection/sharding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/selection/selection.h"

namespace orrin {
namespace {

TestResult plain_test() { return {}; }

std::vector<TestEntry> tests_named(std::uint64_t count) {
    std::vector<TestEntry> entries;
    for (std::uint64_t k = 0; k < count; ++k) {
        TestEntry entry{TestDescriptor{}, &plain_test};
        entry.desc.name = "t" + std::to_string(k);
        entries.push_back(std::move(entry));
    }
    return entries;
}

TEST(Sharding, EveryCountSplitsEverySelectionIntoDisjointShardsThatCoverIt) {
    for (std::uint64_t count = 1; count <= 5; ++count) {
        for (std::uint64_t tests = 0; tests <= 7; ++tests) {
            SCOPED_TRACE("count " + std::to_string(count) + ", tests " + std::to_string(tests));
            const std::vector<TestEntry> selected = tests_named(tests);
            std::map<std::string, int> seen;
            for (std::uint64_t index = 0; index < count; ++index) {
                const std::vector<TestEntry> shard = keep_shard(selected, Shard{index, count});
                // Round robin: shard sizes differ by at most one, earlier shards first.
                EXPECT_EQ(shard.size(), tests / count + (index < tests % count ? 1 : 0));
                std::string previous;
                for (const TestEntry& entry : shard) {
                    ++seen[entry.desc.name];
                    EXPECT_LT(previous, entry.desc.name) << "a shard keeps the selected order";
                    previous = entry.desc.name;
                }
            }
            EXPECT_EQ(seen.size(), tests);
            for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
        }
    }
}

TEST(Sharding, PositionsGoRoundRobin) {
    const std::vector<TestEntry> shard = keep_shard(tests_named(7), Shard{1, 3});
    ASSERT_EQ(shard.size(), 2u);
    EXPECT_EQ(shard[0].desc.name, "t1");
    EXPECT_EQ(shard[1].desc.name, "t4");
    EXPECT_EQ(keep_shard(tests_named(3), std::nullopt).size(), 3u);
}

TEST(Sharding, SplitsWhatTheFiltersSelected) {
    // Shards count positions in the selected list, not in the registry.
    std::vector<TestEntry> registry = tests_named(6);  // t0..t5
    RunOptions options;
    options.skip = {"t0", "t2"};
    options.shard = Shard{0, 2};
    std::vector<std::string> names;
    for (const SelectedEntry& entry : select_tests(options, registry)) names.push_back(entry.entry->desc.name);
    EXPECT_EQ(names, (std::vector<std::string>{"t1", "t4"}));
}

TEST(ParseShard, AcceptsPlainNumbersAndRefusesEverythingElse) {
    using Text = std::optional<std::string_view>;
    struct Row {
        Text total;
        Text index;
        std::expected<std::optional<Shard>, std::string> expected;
    };
    auto shard = [](std::uint64_t index, std::uint64_t count) { return std::optional<Shard>{Shard{index, count}}; };
    auto refused = [](std::string message) { return std::unexpected(std::move(message)); };
    const std::string bad_total = ", should be a positive integer";
    const std::string bad_index = ", should be a non-negative integer";
    const std::vector<Row> rows = {
        {{}, {}, std::optional<Shard>{}},
        {"1", "0", shard(0, 1)},
        {"4", "3", shard(3, 4)},
        {"007", "02", shard(2, 7)},
        {"18446744073709551615", "18446744073709551614", shard(18446744073709551614ULL, 18446744073709551615ULL)},
        {"4", {}, refused("TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not")},
        {{}, "0", refused("TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not")},
        {"0", "0", refused("TEST_TOTAL_SHARDS is `0`" + bad_total)},
        {"", "0", refused("TEST_TOTAL_SHARDS is ``" + bad_total)},
        {"four", "0", refused("TEST_TOTAL_SHARDS is `four`" + bad_total)},
        {"+4", "0", refused("TEST_TOTAL_SHARDS is `+4`" + bad_total)},
        {" 4", "0", refused("TEST_TOTAL_SHARDS is ` 4`" + bad_total)},
        {"4 ", "0", refused("TEST_TOTAL_SHARDS is `4 `" + bad_total)},
        {"-1", "0", refused("TEST_TOTAL_SHARDS is `-1`" + bad_total)},
        {"18446744073709551616", "0", refused("TEST_TOTAL_SHARDS is `18446744073709551616`" + bad_total)},
        {"4", "", refused("TEST_SHARD_INDEX is ``" + bad_index)},
        {"4", "+1", refused("TEST_SHARD_INDEX is `+1`" + bad_index)},
        {"4", "1\n", refused("TEST_SHARD_INDEX is `1\n`" + bad_index)},
        {"4", "\t1", refused("TEST_SHARD_INDEX is `\t1`" + bad_index)},
        {"4", "-0", refused("TEST_SHARD_INDEX is `-0`" + bad_index)},
        {"4", "4", refused("TEST_SHARD_INDEX is `4`, should be less than TEST_TOTAL_SHARDS (4)")},
        {"4", "09", refused("TEST_SHARD_INDEX is `09`, should be less than TEST_TOTAL_SHARDS (4)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.total.value_or("<unset>")) + " / " + std::string(row.index.value_or("<unset>")));
        const auto parsed = parse_shard(row.total, row.index);
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        if (!parsed) {
            EXPECT_EQ(parsed.error(), row.expected.error());
            continue;
        }
        ASSERT_EQ(parsed->has_value(), row.expected->has_value());
        if (*parsed) {
            EXPECT_EQ((*parsed)->index, (*row.expected)->index);
            EXPECT_EQ((*parsed)->count, (*row.expected)->count);
        }
    }
}

}  // namespace
}  // namespace orrin
