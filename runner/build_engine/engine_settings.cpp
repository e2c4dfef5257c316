/*
 * Turns the engine's raw variables into checked settings and applies them to the run's options.
 * Only the shard pair is validated; the other values are copied as they are.
 */
#include "runner/build_engine/engine_settings.h"

#include <utility>

#include "runner/selection/sharding.h"

namespace orrin {

std::expected<EngineSettings, std::string> parse_engine_settings(const EngineVariables& variables) {
    auto shard = parse_shard(variables.total_shards, variables.shard_index);
    if (!shard) return std::unexpected(std::move(shard.error()));
    return EngineSettings{
        .shard = *shard,
        .shard_status_file = variables.shard_status_file,
        .xml_output_file = variables.xml_output_file,
        .premature_exit_file = variables.premature_exit_file,
        .test_filter = variables.test_filter,
        .test_durations = variables.test_durations,
    };
}

RunOptions with_engine_settings(RunOptions options, const EngineSettings& settings) {
    // Overwrites a shard already present in `options`, even with none when the engine set no
    // shard.
    options.shard = settings.shard;
    return options;
}

bool engine_filter_applies(const RunOptions& options, const EngineSettings& settings) {
    return options.filters.empty() && settings.test_filter.has_value();
}

}  // namespace orrin
