#pragma once

#include <optional>
#include <string>

#include "../records/time_limits.h"
#include "../../runtime/environment.h"

namespace orrin {

/// The raw values of the variables a build engine sets for a test executable
/// (the names are the engine's); nothing when unset. Checked by
/// parse_engine_settings.
struct EngineVariables {
    std::optional<std::string> total_shards;         // TEST_TOTAL_SHARDS
    std::optional<std::string> shard_index;          // TEST_SHARD_INDEX
    std::optional<std::string> shard_status_file;    // TEST_SHARD_STATUS_FILE
    std::optional<std::string> xml_output_file;      // XML_OUTPUT_FILE
    std::optional<std::string> premature_exit_file;  // TEST_PREMATURE_EXIT_FILE
    std::optional<std::string> test_filter;          // TESTBRIDGE_TEST_ONLY
    std::optional<std::string> test_durations;       // ORRIN_TEST_DURATIONS (the runner's own)
};

/// Every environment variable the runner reads, read once when the entry
/// starts. The values stay raw: each part parses the ones it uses when it uses
/// them, so that a malformed value is refused only on the paths that need it.
/// The backtrace settings are not here: they belong to the runtime's stops.
struct RunnerSettings {
    std::optional<std::string> preview_features;  // ORRIN_PREVIEW_FEATURES
    std::optional<std::string> no_capture;        // ORRIN_TEST_NOCAPTURE
    std::optional<std::string> shuffle;           // ORRIN_TEST_SHUFFLE
    std::optional<std::string> shuffle_seed;      // ORRIN_TEST_SHUFFLE_SEED
    std::optional<std::string> test_threads;      // ORRIN_TEST_THREADS
    std::optional<std::string> hang_timeout;      // ORRIN_TEST_HANG_TIMEOUT
    std::optional<std::string> min_stack;         // ORRIN_MIN_STACK
    std::optional<std::string> test_tags;         // ORRIN_TEST_TAGS
    std::optional<std::string> rerun_failed;      // ORRIN_TEST_RERUN_FAILED
    std::optional<std::string> isolation;         // ORRIN_TEST_ISOLATION
    std::optional<std::string> retries;           // ORRIN_TEST_RETRIES
    std::optional<std::string> repeat;            // ORRIN_TEST_REPEAT
    /// Set by a supervisor in the worker processes it starts (the value names
    /// the protocol's descriptors); never by a user.
    std::optional<std::string> worker_protocol;   // ORRIN_INTERNAL_WORKER_PROTOCOL
    TimeSettings time;
    EngineVariables engine;
};

/// Reads every setting through `environment`. The settings behind the run's
/// options (preview, capture, shuffle, threads, stack, time) keep read_setting's
/// rule: a value that is not valid UTF-8 counts as absent. The hang timeout
/// and the engine variables are kept as bytes, used or refused as set.
RunnerSettings read_runner_settings(const EnvironmentLookup& environment);

}  // namespace orrin
