/*
 * Surrounds a test run with the files a build engine looks at. begin_engine_run goes before the
 * first test and end_engine_run after a normal end, while with_engine_outputs wraps the console
 * writer for the time between. A setting that is absent skips its step.
 */
#include "runner/build_engine/engine_run.h"

#include <utility>

#include "runner/build_engine/engine_files.h"
#include "runner/build_engine/xml_output_report.h"

namespace orrin {
namespace {

// Puts the variable's name before the error, so the message tells which setting held the bad path.
std::expected<void, std::string> described(IoResult result, std::string_view variable) {
    if (!result) return std::unexpected(std::string(variable) + ": " + result.error().describe());
    return {};
}

}  // namespace

std::expected<void, std::string> begin_engine_run(const EngineSettings& settings) {
    if (settings.shard_status_file) {
        auto touched = described(touch_file(*settings.shard_status_file), "TEST_SHARD_STATUS_FILE");
        if (!touched) return touched;
    }
    if (settings.xml_output_file) {
        auto emptied = described(empty_earlier_output(*settings.xml_output_file), "XML_OUTPUT_FILE");
        if (!emptied) return emptied;
    }
    // Created last, so a failure in an earlier step returns before this call has made the marker.
    if (settings.premature_exit_file) {
        return described(touch_file(*settings.premature_exit_file), "TEST_PREMATURE_EXIT_FILE");
    }
    return {};
}

std::expected<void, std::string> end_engine_run(const EngineSettings& settings) {
    if (!settings.premature_exit_file) return {};
    return described(remove_file(*settings.premature_exit_file), "TEST_PREMATURE_EXIT_FILE");
}

std::unique_ptr<ReportWriter> with_engine_outputs(std::unique_ptr<ReportWriter> console,
                                                  const EngineSettings& settings) {
    if (!settings.xml_output_file) return console;
    return with_xml_output(std::move(console), *settings.xml_output_file);
}

}  // namespace orrin
