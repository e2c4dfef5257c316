/*
 * Checks how a selected list is divided into shards and how the two settings are parsed. The
 * division is tried on every small combination of count and list length, then on fixed examples,
 * one of them through `select_tests` to show how filters and shards combine. The parser is checked
 * with a table of accepted and refused pairs, including the exact messages.
 */
#include "runner/selection/sharding.h"

#include "runner/test.h"

#include <map>
#include <string>
#include <vector>

#include "runner/selection/selection.h"

namespace selection::sharding {

using namespace orrin;

namespace {

TestResult plain_test() { return {}; }

// Names the entries t0, t1 and so on. The order check below compares names as text, which agrees
// with the numbers only up to t9, since "t10" sorts before "t2"; the callers stay below that.
std::vector<TestEntry> tests_named(std::uint64_t count) {
    std::vector<TestEntry> entries;
    for (std::uint64_t k = 0; k < count; ++k) {
        TestEntry entry{TestDescriptor{}, &plain_test};
        entry.desc.name = "t" + std::to_string(k);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

// Covers lists shorter than the count, where some shards are empty, and the empty list. With 7
// tests and a count of 3 the shards hold 3, 2 and 2 entries.
ORRIN_TEST(every_count_splits_every_selection_into_disjoint_shards_that_cover_it) {
    for (std::uint64_t count = 1; count <= 5; ++count) {
        for (std::uint64_t tests = 0; tests <= 7; ++tests) {
            auto _ = orrin::context("count " + std::to_string(count) + ", tests " + std::to_string(tests));
            const std::vector<TestEntry> selected = tests_named(tests);
            // Collects names over all the shards of one count, so a test lost or given out twice
            // shows up after the loop.
            std::map<std::string, int> seen;
            for (std::uint64_t index = 0; index < count; ++index) {
                // `keep_shard` takes the list by value and moves entries out of its own copy, so
                // each index starts again from the full list.
                const std::vector<TestEntry> shard = keep_shard(selected, Shard{index, count});
                // Round robin: shard sizes differ by at most one, earlier shards first.
                expect_eq(shard.size(), tests / count + (index < tests % count ? 1 : 0));
                // An empty string sorts before every name, so the first comparison in each shard
                // passes.
                std::string previous;
                for (const TestEntry& entry : shard) {
                    ++seen[entry.desc.name];
                    expect_lt(previous, entry.desc.name, "a shard keeps the selected order");
                    previous = entry.desc.name;
                }
            }
            // The number of names shows that none is missing; the counts on the next line show
            // that none went to two shards.
            expect_eq(seen.size(), tests);
            for (const auto& [name, times] : seen) expect_eq(times, 1, name);
        }
    }
    return {};
}

// Positions 1 and 4 are the ones below 7 that leave 1 when divided by 3. Without a shard the list
// comes back whole.
ORRIN_TEST(positions_go_round_robin) {
    const std::vector<TestEntry> shard = keep_shard(tests_named(7), Shard{1, 3});
    assert_eq(shard.size(), 2u);
    expect_eq(shard[0].desc.name, "t1");
    expect_eq(shard[1].desc.name, "t4");
    expect_eq(keep_shard(tests_named(3), std::nullopt).size(), 3u);
    return {};
}

ORRIN_TEST(splits_what_the_filters_selected) {
    // Shards count positions in the selected list, not in the registry.
    std::vector<TestEntry> registry = tests_named(6);  // t0..t5
    RunOptions options;
    // This leaves t1, t3, t4 and t5 at positions 0 to 3, and shard 0 of 2 takes positions 0 and 2:
    // t1 and t4. Counting positions in the registry would have given t4 alone.
    options.skip = {"t0", "t2"};
    options.shard = Shard{0, 2};
    std::vector<std::string> names;
    for (const SelectedEntry& entry : select_tests(options, registry)) names.push_back(entry.entry->desc.name);
    expect_eq(names, (std::vector<std::string>{"t1", "t4"}));
    return {};
}

// The accepted rows include leading zeros, read as decimal, and the largest 64-bit count with its
// last index. The refused ones include signs, white space on either side, and a count one above
// the 64-bit range.
ORRIN_TEST(parse_shard_accepts_plain_numbers_and_refuses_everything_else) {
    using Text = std::optional<std::string_view>;
    struct Row {
        Text total;
        Text index;
        std::expected<std::optional<Shard>, std::string> expected;
    };
    // Wraps the shard in an optional, because a parsed result has two layers: refused or accepted,
    // and within accepted, sharded or not.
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
        // Shows an unset value as `<unset>`, so that a failing row with an empty text can be told
        // from one with no value.
        auto _ = orrin::context(std::string(row.total.value_or("<unset>")) + " / " + std::string(row.index.value_or("<unset>")));
        const auto parsed = parse_shard(row.total, row.index);
        // Both sides must agree on success before either the message or the value is read, as each
        // exists in only one of the two cases.
        assert_eq(parsed.has_value(), row.expected.has_value());
        if (!parsed) {
            expect_eq(parsed.error(), row.expected.error());
            continue;
        }
        // Compares the inner layer too, so that "no sharding" cannot pass for a shard; the fields
        // are read only when there is one.
        assert_eq(parsed->has_value(), row.expected->has_value());
        if (*parsed) {
            expect_eq((*parsed)->index, (*row.expected)->index);
            expect_eq((*parsed)->count, (*row.expected)->count);
        }
    }
    return {};
}

}  // namespace selection::sharding
