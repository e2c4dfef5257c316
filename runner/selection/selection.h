#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "../options/run_options.h"
#include "../../runtime/test_entry.h"

namespace orrin {

/// A selected entry made ready for a run. A benchmark body with
/// `bench_as_test` set runs once as a plain test (its timer is not measured)
/// instead of being measured; only `prepare_for_run` sets it.
struct PreparedEntry {
    TestEntry entry;
    bool bench_as_test = false;

    /// The run measures this entry as a benchmark (it belongs to the benchmark list).
    bool is_measured_benchmark() const { return is_benchmark(entry.body) && !bench_as_test; }
};

/// The registry entries that pass the name filters, the skip texts, the
/// should-fail exclusion and the ignored mode, in registry order. Matching is
/// byte-wise: substring, or the whole name with `exact`. With the Include and
/// Only modes the returned entries no longer carry the ignore flag.
std::vector<TestEntry> select_tests(const RunOptions& options, std::span<const TestEntry> registry);

/// The selected entries in the same order; unless `run_benchmarks` is on, every
/// benchmark is marked to run once as a plain test.
std::vector<PreparedEntry> prepare_for_run(const RunOptions& options, std::vector<TestEntry> selected);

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
void shuffle_order(std::uint64_t seed, std::vector<PreparedEntry>& tests);
void shuffle_order(std::uint64_t seed, std::vector<TestEntry>& tests);

}  // namespace orrin
