/*
 * Checks selection, the split into run lists, the choice of seed and the shuffle, mostly with
 * tables of rows that pair an input with its expected result. A small constant registry feeds the
 * selection tests, while the later ones build their own entries. Results are reduced to lists of
 * names before comparison, so a row pins both membership and order. The test bodies do nothing,
 * since no test here launches an entry.
 */
#include "runner/selection/selection.h"

#include "runner/test.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runner/selection/sip_hash.h"
#include "runtime/stop.h"

namespace selection {

using namespace orrin;

namespace {

using Names = std::vector<std::string>;

TestResult plain_test() { return {}; }
TestResult plain_bench(BenchTimer&) { return {}; }

// The body's type is what makes an entry a test or a benchmark; the name is the only descriptor
// field set here.
TestEntry entry_with(std::string name, TestBody body) {
    TestEntry entry{TestDescriptor{}, body};
    entry.desc.name = std::move(name);
    return entry;
}
TestEntry test(std::string name) { return entry_with(std::move(name), &plain_test); }
TestEntry bench(std::string name) { return entry_with(std::move(name), &plain_bench); }
// The message is set along with the flag so that tests can see it survive when selection clears
// the flag.
TestEntry ignored(std::string name) {
    TestEntry entry = test(std::move(name));
    entry.desc.ignore = true;
    entry.desc.ignore_message = "slow";
    return entry;
}
TestEntry should_fail(std::string name, ShouldPanicMode mode) {
    TestEntry entry = test(std::move(name));
    entry.desc.should_panic = std::move(mode);
    return entry;
}

// The rows below depend on these names and their order: "alpha" occurs in three of them, "tests"
// in all but the last, and exactly one entry, at index 2, is ignored.
const std::vector<TestEntry> registry{
    test("tests::randomized_binding_values_follow_logical_slice_order"),
    test("tests::alpha"),
    ignored("tests::alpha_slow"),
    should_fail("tests::beta_fails", ShouldPanicMode::yes()),
    should_fail("tests::gamma_fails", ShouldPanicMode::yes_with_message("boom")),
    bench("benches::alpha_bench"),
};

Names names_of(const std::vector<TestEntry>& entries) {
    Names names;
    for (const TestEntry& entry : entries) names.push_back(entry.desc.name);
    return names;
}

Names names_of(const std::vector<SelectedEntry>& selected) {
    Names names;
    for (const SelectedEntry& entry : selected) names.push_back(entry.entry->desc.name);
    return names;
}

Names names_of(const std::vector<TestToRun>& tests) {
    Names names;
    for (const TestToRun& test : tests) names.push_back(test.entry.desc.name);
    return names;
}

// The ids match the positions, because `tests.size()` is read before the new element is added: the
// first entry gets 0. Each entry owns a copy of its name.
std::vector<TestToRun> to_run(const std::vector<std::string_view>& names) {
    std::vector<TestToRun> tests;
    for (const std::string_view name : names) tests.push_back({tests.size(), test(std::string(name))});
    return tests;
}

}  // namespace

// Each row runs `select_tests` over the shared registry and compares names in order. The inner
// loop then checks every selected entry's flag and descriptor against the mode, so the rows need
// not spell those out.
ORRIN_TEST(select_tests_applies_filters_skip_texts_should_fail_and_ignored_modes) {
    struct Row {
        std::string name;
        RunOptions options;
        Names expected;
    };
    // Starts from default options and applies one change, so a row shows only what differs from a
    // plain run.
    const auto with = [](auto change) {
        RunOptions options;
        change(options);
        return options;
    };
    const Names all = names_of(registry);
    const Row rows[] = {
        {"no filters", {}, all},
        {"exact full name", with([](RunOptions& o) {
             o.filters = {"tests::randomized_binding_values_follow_logical_slice_order"};
             o.exact = true;
         }),
         {"tests::randomized_binding_values_follow_logical_slice_order"}},
        {"substring", with([](RunOptions& o) { o.filters = {"randomized"}; }),
         {"tests::randomized_binding_values_follow_logical_slice_order"}},
        {"substring with exact", with([](RunOptions& o) {
             // "randomized" is only part of a name, and `exact` compares whole names, so nothing
             // is left.
             o.filters = {"randomized"};
             o.exact = true;
         }),
         {}},
        {"case-sensitive", with([](RunOptions& o) { o.filters = {"Randomized"}; }), {}},
        {"no match", with([](RunOptions& o) { o.filters = {"nothing"}; }), {}},
        {"union of two filters in registry order", with([](RunOptions& o) { o.filters = {"gamma", "alpha"}; }),
         {"tests::alpha", "tests::alpha_slow", "tests::gamma_fails", "benches::alpha_bench"}},
        {"empty filter", with([](RunOptions& o) { o.filters = {""}; }), all},
        {"skip removes a filter's match", with([](RunOptions& o) {
             // The filter keeps three names with "alpha"; the skip text then removes
             // `tests::alpha_slow`. Skipping wins over a matching filter.
             o.filters = {"alpha"};
             o.skip = {"slow"};
         }),
         {"tests::alpha", "benches::alpha_bench"}},
        {"skip tests", with([](RunOptions& o) { o.skip = {"tests"}; }), {"benches::alpha_bench"}},
        {"empty skip text", with([](RunOptions& o) { o.skip = {""}; }), {}},
        {"exact skip", with([](RunOptions& o) {
             // `exact` governs skip texts as well: "alpha" equals no whole name and removes
             // nothing, and "tests::alpha" leaves `tests::alpha_slow` in place.
             o.skip = {"tests::alpha", "alpha"};
             o.exact = true;
         }),
         {"tests::randomized_binding_values_follow_logical_slice_order", "tests::alpha_slow", "tests::beta_fails",
          "tests::gamma_fails", "benches::alpha_bench"}},
        {"exclude should-fail", with([](RunOptions& o) { o.exclude_should_panic = true; }),
         {"tests::randomized_binding_values_follow_logical_slice_order", "tests::alpha", "tests::alpha_slow",
          "benches::alpha_bench"}},
        {"ignored only", with([](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }), {"tests::alpha_slow"}},
        {"ignored only after a filter", with([](RunOptions& o) {
             // An entry has to pass both conditions. The filter matches only `tests::beta_fails`,
             // which is not ignored, so the result is empty.
             o.ignored_mode = IgnoredMode::Only;
             o.filters = {"beta"};
         }),
         {}},
        {"include ignored", with([](RunOptions& o) { o.ignored_mode = IgnoredMode::Include; }), all},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.name);
        const std::vector<SelectedEntry> selected = select_tests(row.options, registry);
        expect_eq(names_of(selected), row.expected);
        for (const SelectedEntry& entry : selected) {
            auto entry_context = orrin::context(entry.entry->desc.name);
            // An address inside the registry's storage shows that the entry was pointed to; an
            // equal copy would pass the name comparison but fail here.
            expect_true(entry.entry >= registry.data() && entry.entry < registry.data() + registry.size(), "a selected entry is the registry's own, not a copy");
            const bool was_ignored = entry.entry->desc.name == "tests::alpha_slow";
            // The flag is expected only where the registry sets it and the mode is Normal; the
            // other two modes report the entry as not ignored.
            const bool ignore = was_ignored && row.options.ignored_mode == IgnoredMode::Normal;
            expect_eq(entry.ignore, ignore);
            // Declared anew for each entry and before `desc`, which may refer to it.
            TestDescriptor scratch;
            const TestDescriptor& desc = selected_descriptor(entry, scratch);
            expect_eq(desc.ignore, ignore);
            expect_eq(desc.name, entry.entry->desc.name);
            // Clearing the flag leaves the message alone, so "slow" is expected in every mode.
            expect_eq(desc.ignore_message, was_ignored ? std::optional<std::string>("slow") : std::nullopt);
        }
    }
    return {};
}

// Include is the mode that clears the reported flag, and the entry at index 2 is the ignored one,
// so a write through to the registry would show here.
ORRIN_TEST(select_tests_leaves_the_registry_unchanged) {
    RunOptions options;
    options.ignored_mode = IgnoredMode::Include;
    select_tests(options, registry);
    expect_true(registry[2].desc.ignore);
    return {};
}

// Runs one selection under three settings of the two switches and checks the lists, each entry's
// `run_as` and the ids.
ORRIN_TEST(prepare_for_run_decides_once_how_each_entry_runs) {
    TestEntry ignored = test("t2");
    ignored.desc.ignore = true;
    // Benchmarks and tests alternate, so ids counted per list instead of over the whole selection
    // would not match the expected ones.
    const std::vector<TestEntry> entries{bench("b1"), test("t1"), bench("b2"), ignored};
    std::vector<SelectedEntry> selected;
    // Built by hand, which keeps this test independent of `select_tests`. The pointers stay valid
    // because `entries` is constant and outlives them.
    for (const TestEntry& entry : entries) selected.push_back({&entry, entry.desc.ignore});
    using enum RunAs;
    struct Row {
        bool run_tests;
        bool run_benchmarks;
        std::vector<std::pair<std::string, RunAs>> tests;
        std::vector<std::pair<std::string, RunAs>> benchmarks;
    };
    // With benchmarks off they join the tests in selection order and run as tests. With tests off,
    // `t1` is ignored although it has no flag, while the benchmarks are still measured.
    const Row rows[] = {
        {true, false, {{"b1", Test}, {"t1", Test}, {"b2", Test}, {"t2", Ignored}}, {}},
        {false, true, {{"t1", Ignored}, {"t2", Ignored}}, {{"b1", Benchmark}, {"b2", Benchmark}}},
        {true, true, {{"t1", Test}, {"t2", Ignored}}, {{"b1", Benchmark}, {"b2", Benchmark}}},
    };
    const auto seen = [](const std::vector<TestToRun>& list) {
        std::vector<std::pair<std::string, RunAs>> pairs;
        for (const TestToRun& entry : list) pairs.emplace_back(entry.entry.desc.name, entry.run_as);
        return pairs;
    };
    for (const Row& row : rows) {
        auto _ = orrin::context("run_tests ", row.run_tests, ", run_benchmarks ", row.run_benchmarks);
        RunOptions options;
        options.run_tests = row.run_tests;
        options.run_benchmarks = row.run_benchmarks;
        const RunLists lists = prepare_for_run(options, selected);
        expect_eq(seen(lists.tests), row.tests);
        expect_eq(seen(lists.benchmarks), row.benchmarks);
        // Ignored entries stay in a list, so no setting changes the total.
        expect_eq(lists.size(), selected.size());
        // Identities follow selection order, across both lists.
        std::map<std::string, std::uint64_t> ids;
        // Gathers the ids of both lists by name; this needs unique names, as a repeated one would
        // overwrite the earlier id.
        for (const auto* list : {&lists.tests, &lists.benchmarks}) {
            for (const TestToRun& entry : *list) ids[entry.entry.desc.name] = entry.id;
        }
        expect_eq(ids, (std::map<std::string, std::uint64_t>{{"b1", 0}, {"t1", 1}, {"b2", 2}, {"t2", 3}}));
    }
    return {};
}

// The registry entry carries the flag while the selection says false, the pair that Include and
// Only produce. The selection's value has to decide both `run_as` and the copied flag.
ORRIN_TEST(prepare_for_run_an_ignored_entry_that_selection_cleared_runs_without_the_flag) {
    const TestEntry entry = ignored("t");
    const SelectedEntry selected[] = {{&entry, false}};
    const RunLists lists = prepare_for_run(RunOptions{}, selected);
    assert_eq(lists.tests.size(), 1u);
    expect_eq(lists.tests[0].run_as, RunAs::Test);
    expect_false(lists.tests[0].entry.desc.ignore);
    expect_eq(lists.tests[0].entry.desc.ignore_message, "slow");
    return {};
}

// A given seed wins whether or not `shuffle` is on, the clock is the fallback, and with neither
// there is no seed.
ORRIN_TEST(choose_shuffle_seed_prefers_the_given_seed_then_the_clock) {
    using std::chrono::nanoseconds;
    struct Row {
        std::string name;
        bool shuffle;
        std::optional<std::uint64_t> given;
        std::optional<std::uint64_t> expected;
    };
    // The largest 64-bit seed has to come back unchanged, so no step may pass a given seed through
    // a signed type.
    const Row rows[] = {
        {"neither", false, std::nullopt, std::nullopt},
        {"seed without shuffle", false, 1, 1},
        {"seed with shuffle", true, 18446744073709551615ULL, 18446744073709551615ULL},
        {"shuffle reads the clock", true, std::nullopt, 1'700'000'000'123'456'789ULL},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.name);
        RunOptions options;
        options.shuffle = row.shuffle;
        options.shuffle_seed = row.given;
        // Counts the readings, since the returned seed alone would not show a clock read for
        // nothing.
        int clock_reads = 0;
        const auto clock = [&] {
            ++clock_reads;
            // The callback returns the system clock's own duration type, whose tick depends on the
            // platform, so the nanoseconds are converted explicitly.
            return std::chrono::duration_cast<std::chrono::system_clock::duration>(
                nanoseconds(1'700'000'000'123'456'789LL));
        };
        expect_eq(choose_shuffle_seed(options, clock), row.expected);
        expect_eq(clock_reads, row.shuffle && !row.given ? 1 : 0);
    }
    return {};
}

// One tick before the epoch is the closest reading that must be refused.
ORRIN_TEST(choose_shuffle_seed_stops_when_the_clock_reads_before_the_epoch) {
    RunOptions options;
    options.shuffle = true;
    const std::optional<std::string> message =
        orrin::stop_of([&] { choose_shuffle_seed(options, [] { return std::chrono::system_clock::duration(-1); }); });
    assert_true(message.has_value(), "no stop");
    expect_true(message->starts_with("Failed to get system time"), *message);
    return {};
}

// The digest depends on the bytes written, not on how the calls divide them.
ORRIN_TEST(sip_hash_streams_bytes_regardless_of_how_they_are_split) {
    SipHasher13 whole;
    whole.write("0123456789abcdefghij");
    SipHasher13 pieces;
    // The pieces hold 3, 0, 10 and 7 bytes, 20 in all. SipHash works on 8-byte words, and the two
    // longer pieces each cross a word boundary, at bytes 8 and 16.
    pieces.write("012");
    pieces.write("");
    pieces.write("3456789abc");
    pieces.write("defghij");
    expect_eq(whole.finish(), pieces.finish());

    SipHasher13 number;
    // The number goes in with its lowest byte first, so it equals the bytes 1 to 8 in rising
    // order.
    number.write_u64(0x0807060504030201ULL);
    SipHasher13 bytes;
    bytes.write("\x01\x02\x03\x04\x05\x06\x07\x08");
    expect_eq(number.finish(), bytes.finish());
    expect_ne(SipHasher13().finish(), whole.finish());
    return {};
}

// These fixed values pin the digest and the draws. A change to what is hashed or to how a position
// is drawn fails here, and would also give seeds noted from earlier runs a different order.
ORRIN_TEST(shuffle_order_gives_the_documented_digest_and_orders) {
    const std::vector<std::string_view> names{"alpha", "beta", "gamma", "delta"};
    expect_eq(name_digest(names), 0xc7f9ba2f3f5e3f0cULL);

    struct Row {
        std::uint64_t seed;
        Names order;
    };
    // Seed 0 stands for the positions {1, 2, 0, 3}. `reorder_in_place` holds "alpha", moves "beta"
    // to 0 and "gamma" to 1, then puts "alpha" at 2; "delta" is already in place.
    const Row rows[] = {
        {0, {"beta", "gamma", "alpha", "delta"}},
        {1, {"alpha", "delta", "gamma", "beta"}},
        {42, {"delta", "beta", "gamma", "alpha"}},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context("seed " + std::to_string(row.seed));
        // Built again for each row, because the shuffle reorders the list it is given.
        std::vector<TestToRun> tests = to_run(names);
        shuffle_order(row.seed, tests);
        expect_eq(names_of(tests), row.order);
    }
    return {};
}

// An empty list returns before any draw. With one entry the only draw is a remainder by 1, which
// is 0 for every seed, so the entry swaps with itself.
ORRIN_TEST(shuffle_order_leaves_empty_and_single_lists_alone) {
    for (const std::uint64_t seed : {0ULL, 1ULL, 42ULL, 18446744073709551615ULL}) {
        auto _ = orrin::context(seed);
        std::vector<TestToRun> none;
        shuffle_order(seed, none);
        expect_true(none.empty());
        std::vector<TestToRun> one = to_run({"only"});
        shuffle_order(seed, one);
        expect_eq(names_of(one), Names{"only"});
    }
    return {};
}

ORRIN_TEST(shuffle_order_depends_on_the_names_and_is_repeatable) {
    const std::vector<std::string_view> names{"a", "b", "c", "d", "e", "f", "g", "h"};
    const std::vector<std::size_t> first = shuffled_positions(7, names);
    expect_eq(shuffled_positions(7, names), first);
    // Sorted, the positions must be 0 to 7 with each present once. `reorder_in_place` relies on
    // this: it follows cycles, and a repeated index would break them.
    std::vector<std::size_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    expect_eq(sorted, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // Only the last name differs. The digests are compared rather than the orders, since different
    // digests can still lead to the same order.
    const std::vector<std::string_view> renamed{"a", "b", "c", "d", "e", "f", "g", "i"};
    expect_ne(name_digest(renamed), name_digest(names));
    return {};
}

}  // namespace selection
