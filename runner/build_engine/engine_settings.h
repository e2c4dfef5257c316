#pragma once

// The variables a build engine such as Bazel sets for a test executable: which
// shard to run, where to note that the executable understands sharding, where
// to write the JUnit document, which file marks an early end, and the
// engine's own test filter. Their names are the engine's.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "../options/run_options.h"

namespace orrin {

/// The raw values of the engine's variables; nothing when unset.
struct EngineVariables {
    std::optional<std::string> total_shards;         // TEST_TOTAL_SHARDS
    std::optional<std::string> shard_index;          // TEST_SHARD_INDEX
    std::optional<std::string> shard_status_file;    // TEST_SHARD_STATUS_FILE
    std::optional<std::string> xml_output_file;      // XML_OUTPUT_FILE
    std::optional<std::string> premature_exit_file;  // TEST_PREMATURE_EXIT_FILE
    std::optional<std::string> test_filter;          // TESTBRIDGE_TEST_ONLY
    std::optional<std::string> test_durations;       // ORRIN_TEST_DURATIONS (the runner's own)
};

/// Reads the variables once through `lookup` (a variable's value by name, or nothing).
EngineVariables read_engine_variables(const std::function<std::optional<std::string>(std::string_view)>& lookup);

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

/// `options` with the engine's shard, and with its test filter as the only
/// filter when the command line gave none.
RunOptions with_engine_settings(RunOptions options, const EngineSettings& settings);

}  // namespace orrin
