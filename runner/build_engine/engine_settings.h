#pragma once

// The variables a build engine such as Bazel sets for a test executable: which
// shard to run, where to note that the executable understands sharding, where
// to write the JUnit document, which file marks an early end, and the
// engine's own test filter. Their names are the engine's; their values are read
// with the runner's other settings (EngineVariables in RunnerSettings).

#include <expected>
#include <optional>
#include <string>

#include "../options/run_options.h"
#include "../options/settings.h"

namespace orrin {

/// What the engine asks of this run, checked.
struct EngineSettings {
    std::optional<Shard> shard;
    std::optional<std::string> shard_status_file;
    std::optional<std::string> xml_output_file;
    std::optional<std::string> premature_exit_file;
    std::optional<std::string> test_filter;
    /// An earlier run's report, or a directory of them, to balance the shards by (duration_shards.h).
    std::optional<std::string> test_durations;
};

/// The settings, or the message for the runner's one "error: " line when the
/// shard variables are malformed (see parse_shard).
std::expected<EngineSettings, std::string> parse_engine_settings(const EngineVariables& variables);

/// `options` with the engine's shard.
RunOptions with_engine_settings(RunOptions options, const EngineSettings& settings);

/// Whether the engine's test filter selects the run's tests (engine_filter.h):
/// it is set and the command line gave no filter of its own.
bool engine_filter_applies(const RunOptions& options, const EngineSettings& settings);

}  // namespace orrin
