#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "../options/run_options.h"
#include "../records/test_entry.h"

namespace orrin {

/// How the run treats a selected entry, decided once by `prepare_for_run`.
enum class RunAs {
    /// Reported as ignored without running.
    Ignored,
    /// The body runs once on a thread of its own; a benchmark body too (its
    /// timer is not measured) unless benchmarks are measured.
    Test,
    /// Measured on the runner thread, after all tests.
    Benchmark,
};

/// A registry entry that passed selection. It points into the registry, which
/// the caller keeps for as long as it uses the selection; `ignore` is the
/// entry's ignore flag as the run reports it.
struct SelectedEntry {
    const TestEntry* entry = nullptr;
    bool ignore = false;
};

/// The selected entry's descriptor: the registry's own, or, when selection
/// cleared its ignore flag, a copy without the flag kept in `scratch`.
const TestDescriptor& selected_descriptor(const SelectedEntry& selected, TestDescriptor& scratch);

/// One selected entry as the run launches it.
struct TestToRun {
    std::uint64_t id = 0;  // sequence number in selection order
    TestEntry entry;
    RunAs run_as = RunAs::Test;
};

/// The run's two lists: the tests (shuffled with a seed) and the benchmarks
/// measured after them in selection order.
struct RunLists {
    std::vector<TestToRun> tests;
    std::vector<TestToRun> benchmarks;

    std::uint64_t size() const { return tests.size() + benchmarks.size(); }
};

/// The registry entries that pass the name filters, the skip texts, the tag
/// selection, the should-fail exclusion and the ignored mode, in registry order. Matching is
/// byte-wise: substring, or the whole name with `exact`. With the Include and
/// Only modes the selected entries no longer carry the ignore flag. With
/// options.shard, only that shard of them (sharding.h). The registry is not
/// copied: a large suite would need twice its memory.
std::vector<SelectedEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry);

/// The selected entries with their identities in selection order, split into
/// the run's lists. Only with `run_benchmarks` do benchmarks form the benchmark
/// list; otherwise they run once among the tests. Entries with the ignore flag,
/// and every test when `run_tests` is off, run as ignored. Each list holds a
/// copy of its entries, made once.
RunLists prepare_for_run(const RunOptions& options, std::span<const SelectedEntry> selected);

/// Reads the system clock (time since the Unix epoch; negative before it).
using SystemClockReading = std::function<std::chrono::system_clock::duration()>;

/// `shuffle_seed` when present; otherwise, with `shuffle` on, the clock's
/// nanoseconds since the epoch (low 64 bits); otherwise nothing. A clock before
/// the epoch stops the program with "Failed to get system time...".
std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options);
std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options, const SystemClockReading& clock);

/// The SipHash-1-3 digest of the test names that seeds each draw of the shuffle.
std::uint64_t name_digest(std::span<const std::string_view> names);

/// The order a seeded shuffle gives `names`: position k of the result holds the
/// index of the name that moves to position k. A pure function of the seed and the names.
std::vector<std::size_t> shuffled_positions(std::uint64_t seed, std::span<const std::string_view> names);

/// Reorders the run's tests (the benchmark list excluded) by `shuffled_positions`.
void shuffle_order(std::uint64_t seed, std::vector<TestToRun>& tests);

}  // namespace orrin
