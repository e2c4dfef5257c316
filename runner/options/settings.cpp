#include "runner/options/settings.h"

namespace orrin {

RunnerSettings read_runner_settings(const EnvironmentLookup& environment) {
    // The settings behind the run's options (preview, capture, shuffle,
    // threads, stack, time) keep their long-standing rule: a value that is
    // not valid UTF-8 counts as absent.
    const auto read = [&](std::string_view name) { return read_setting(environment, name); };
    // The runner's own and the build engine's are used or refused as set: a
    // path is bytes on Linux, and a number that is not one is refused.
    const auto read_bytes = [&](std::string_view name) { return environment(name); };
    return RunnerSettings{
        .preview_features = read("ORRIN_PREVIEW_FEATURES"),
        .no_capture = read("ORRIN_TEST_NOCAPTURE"),
        .shuffle = read("ORRIN_TEST_SHUFFLE"),
        .shuffle_seed = read("ORRIN_TEST_SHUFFLE_SEED"),
        .test_threads = read("ORRIN_TEST_THREADS"),
        .hang_timeout = read_bytes("ORRIN_TEST_HANG_TIMEOUT"),
        .min_stack = read("ORRIN_MIN_STACK"),
        .test_tags = read("ORRIN_TEST_TAGS"),
        .rerun_failed = read_bytes("ORRIN_TEST_RERUN_FAILED"),
        .isolation = read_bytes("ORRIN_TEST_ISOLATION"),
        .retries = read_bytes("ORRIN_TEST_RETRIES"),
        .repeat = read_bytes("ORRIN_TEST_REPEAT"),
        .worker_protocol = read_bytes("ORRIN_INTERNAL_WORKER_PROTOCOL"),
        .time =
            TimeSettings{
                .unit = read(time_unit_setting),
                .integration = read(time_integration_setting),
                .doc = read(time_doc_setting),
            },
        .engine =
            EngineVariables{
                .total_shards = read_bytes("TEST_TOTAL_SHARDS"),
                .shard_index = read_bytes("TEST_SHARD_INDEX"),
                .shard_status_file = read_bytes("TEST_SHARD_STATUS_FILE"),
                .xml_output_file = read_bytes("XML_OUTPUT_FILE"),
                .premature_exit_file = read_bytes("TEST_PREMATURE_EXIT_FILE"),
                .test_filter = read_bytes("TESTBRIDGE_TEST_ONLY"),
                .test_durations = read_bytes("ORRIN_TEST_DURATIONS"),
            },
    };
}

}  // namespace orrin
