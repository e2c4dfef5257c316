#pragma once

#include <expected>
#include <memory>
#include <string>

#include "engine_settings.h"
#include "../records/report_writer.h"

namespace orrin {

/// Before the first test: touches the shard status file (the executable
/// understands sharding), empties an earlier run's JUnit document and creates
/// the premature-exit file. A file that
/// cannot be created is the message for the runner's "error: " line.
std::expected<void, std::string> begin_engine_run(const EngineSettings& settings);

/// After a run that ended normally, passed or failed: removes the
/// premature-exit file, so that only an early end leaves it behind.
std::expected<void, std::string> end_engine_run(const EngineSettings& settings);

/// The run's report writer, also writing the JUnit document to XML_OUTPUT_FILE when it is set.
std::unique_ptr<ReportWriter> with_engine_outputs(std::unique_ptr<ReportWriter> console,
                                                  const EngineSettings& settings);

}  // namespace orrin
