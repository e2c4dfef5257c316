#include "runner/options/settings.h"

namespace orrin {

RunnerSettings read_runner_settings(const EnvironmentLookup& environment) {
    const auto read = [&](std::string_view name) { return read_setting(environment, name); };
    return RunnerSettings{
        .preview_features = read("ORRIN_PREVIEW_FEATURES"),
        .no_capture = read("ORRIN_TEST_NOCAPTURE"),
        .shuffle = read("ORRIN_TEST_SHUFFLE"),
        .shuffle_seed = read("ORRIN_TEST_SHUFFLE_SEED"),
        .test_threads = read("ORRIN_TEST_THREADS"),
        .hang_timeout = read("ORRIN_TEST_HANG_TIMEOUT"),
        .min_stack = read("ORRIN_MIN_STACK"),
        .test_tags = read("ORRIN_TEST_TAGS"),
        .time =
            TimeSettings{
                .unit = read(time_unit_setting),
                .integration = read(time_integration_setting),
                .doc = read(time_doc_setting),
            },
        .engine =
            EngineVariables{
                .total_shards = read("TEST_TOTAL_SHARDS"),
                .shard_index = read("TEST_SHARD_INDEX"),
                .shard_status_file = read("TEST_SHARD_STATUS_FILE"),
                .xml_output_file = read("XML_OUTPUT_FILE"),
                .premature_exit_file = read("TEST_PREMATURE_EXIT_FILE"),
                .test_filter = read("TESTBRIDGE_TEST_ONLY"),
                .test_durations = read("ORRIN_TEST_DURATIONS"),
            },
    };
}

}  // namespace orrin
