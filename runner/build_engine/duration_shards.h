#pragma once

// A shard planned from an earlier run's durations (ORRIN_TEST_DURATIONS):
// read the documents, match them to the selection, balance, keep this shard.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "engine_settings.h"
#include "../options/run_options.h"
#include "../records/test_entry.h"

namespace orrin {

/// The shard the durations give, and the line standard error gets about it.
struct PlannedShard {
    RunOptions options;
    /// With --list, the shard's predicted total; a warning when the documents
    /// know none of the selected tests (the shard is then taken by position).
    std::optional<std::string> note;
};

/// `options` unchanged without a shard or without durations; otherwise with its
/// shard planned by balance_shards over `threads` threads per shard. A path
/// that cannot be read or a malformed document is the message for the
/// runner's one "error: " line.
std::expected<PlannedShard, std::string> plan_shard(RunOptions options, const EngineSettings& settings,
                                                    std::span<const TestEntry> registry, std::uint64_t threads);

/// The threads each shard is planned with: --test-threads, else a valid
/// ORRIN_TEST_THREADS (`threads_setting`), else 1. Never the processor count: shards on machines
/// of different sizes must still plan the same partition.
std::uint64_t planned_threads(const RunOptions& options, const std::optional<std::string>& threads_setting);

/// plan_shard with planned_threads, its note written to standard error.
std::expected<RunOptions, std::string> with_recorded_durations(RunOptions options, const EngineSettings& settings,
                                                               std::span<const TestEntry> registry,
                                                               const std::optional<std::string>& threads_setting);

}  // namespace orrin
