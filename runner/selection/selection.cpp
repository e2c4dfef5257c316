/*
 * Narrows the registry to the entries a run wants, decides how each one runs, and derives a
 * repeatable shuffled order from a seed. `select_tests` hands on pointers into the registry,
 * `prepare_for_run` turns them into numbered copies in two lists, and `shuffle_order` moves the
 * copies of the test list about. Numbering comes before shuffling, so an id still tells the
 * selection order after the shuffle. The functions share no state: the options, the seed and the
 * clock all arrive as arguments.
 */
#include "runner/selection/selection.h"

#include <algorithm>
#include <string>

#include "runner/selection/reorder.h"
#include "runner/selection/sharding.h"
#include "runner/selection/sip_hash.h"
#include "runner/selection/tags.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

// An empty filter is found at position 0 of every name, so as a substring it matches everything;
// with `exact` it matches only an empty name.
bool matches(std::string_view name, std::string_view filter, bool exact) {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool matches_any(std::string_view name, std::span<const std::string> filters, bool exact) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const std::string& filter) { return matches(name, filter, exact); });
}

}  // namespace

// The result refers either to the registry or to `scratch`, so `scratch` must outlive its use, and
// a second call with the same `scratch` can overwrite an earlier result.
const TestDescriptor& selected_descriptor(const SelectedEntry& selected, TestDescriptor& scratch) {
    if (selected.entry->desc.ignore == selected.ignore) return selected.entry->desc;
    scratch = selected.entry->desc;
    scratch.ignore = selected.ignore;
    return scratch;
}

std::vector<SelectedEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry) {
    std::vector<SelectedEntry> selected;
    for (const TestEntry& entry : registry) {
        const std::string_view name = entry.desc.name;
        // No filters means no restriction. `matches_any` is false for an empty list, so without
        // the first condition an unfiltered run would select nothing.
        if (!options.filters.empty() && !matches_any(name, options.filters, options.exact)) continue;
        if (!options.skip.empty() && matches_any(name, options.skip, options.exact)) continue;
        if (options.tags && !tags_selected(*options.tags, entry.desc.tags)) continue;
        if (options.exclude_should_panic && entry.desc.should_panic.kind != ShouldPanicMode::Kind::No) continue;
        if (options.ignored_mode == IgnoredMode::Only && !entry.desc.ignore) continue;
        // Only the Normal mode carries the flag on; Include and Only clear it, which is what lets
        // `prepare_for_run` run the entry.
        selected.push_back({&entry, options.ignored_mode == IgnoredMode::Normal && entry.desc.ignore});
    }
    // Sharding comes last because shards count positions in the filtered list.
    return keep_shard(std::move(selected), options.shard, options.shard_plan.get());
}

RunLists prepare_for_run(const RunOptions& options, std::span<const SelectedEntry> selected) {
    // Both the count and the loop below ask this one question, so the reserved sizes match what
    // each list receives.
    const auto measured = [&](const SelectedEntry& selected) {
        return options.run_benchmarks && is_benchmark(selected.entry->body);
    };
    // Reserved exactly: a list grown by doubling would touch half as much again.
    const auto benchmarks = static_cast<std::size_t>(std::count_if(selected.begin(), selected.end(), measured));
    RunLists lists;
    lists.tests.reserve(selected.size() - benchmarks);
    lists.benchmarks.reserve(benchmarks);
    std::uint64_t id = 0;
    for (const SelectedEntry& entry : selected) {
        const bool benchmark = measured(entry);
        RunAs run_as = benchmark ? RunAs::Benchmark : RunAs::Test;
        // Turning tests off does not affect measured benchmarks. An ignored benchmark keeps its
        // place in the benchmark list and only its `run_as` changes.
        if (entry.ignore || (!benchmark && !options.run_tests)) run_as = RunAs::Ignored;
        std::vector<TestToRun>& list = benchmark ? lists.benchmarks : lists.tests;
        TestToRun& test = list.emplace_back(TestToRun{id++, *entry.entry, run_as});
        // The copy brought the registry's flag along; the selection's decision replaces it.
        test.entry.desc.ignore = entry.ignore;
    }
    return lists;
}

std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options) {
    return choose_shuffle_seed(options, [] { return std::chrono::system_clock::now().time_since_epoch(); });
}

std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options, const SystemClockReading& clock) {
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(clock());
    // Checked before the cast, which would turn a negative reading into a huge seed.
    if (since_epoch.count() < 0) raise_stop("Failed to get system time: the system clock reads before the Unix epoch");
    return static_cast<std::uint64_t>(since_epoch.count());
}

// The count goes in first and each name is closed by a 0xFF byte, which UTF-8 text never contains,
// so {"ab", "c"} and {"a", "bc"} feed different bytes. Changing any write here changes the order
// every seed gives.
std::uint64_t name_digest(std::span<const std::string_view> names) {
    SipHasher13 hasher;
    hasher.write_u64(names.size());
    for (const std::string_view name : names) {
        hasher.write_u64(2);
        hasher.write(name);
        hasher.write("\xFF");
        hasher.write_u64(0);
    }
    return hasher.finish();
}

std::vector<std::size_t> shuffled_positions(std::uint64_t seed, std::span<const std::string_view> names) {
    const std::size_t n = names.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    if (n == 0) return order;

    const std::uint64_t digest = name_digest(names);
    std::uint64_t state = seed;
    // A Fisher-Yates shuffle: step i swaps position i with one from i to n - 1. With n = 4 and i =
    // 1, a state whose remainder by 3 is 2 gives j = 3. Each state is hashed from the previous one
    // and the digest.
    for (std::size_t i = 0; i < n; ++i) {
        SipHasher13 hasher;
        hasher.write_u64(state);
        hasher.write_u64(digest);
        state = hasher.finish();
        const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        std::swap(order[i], order[j]);
    }
    return order;
}

void shuffle_order(std::uint64_t seed, std::vector<TestToRun>& tests) {
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    // The views point into the entries' own strings. The order is complete before
    // `reorder_in_place` moves the first entry, so no view is read after its string has moved.
    for (const TestToRun& test : tests) names.push_back(test.entry.desc.name);
    reorder_in_place(tests, shuffled_positions(seed, names));
}

}  // namespace orrin
