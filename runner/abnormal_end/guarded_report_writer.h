#pragma once

#include <cstdint>
#include <memory>

#include "../records/report_writer.h"
#include "../options/run_options.h"

namespace orrin {

/// Wraps the run's report writer for a run that may end abnormally (see
/// RunGuard): every call of the run is bracketed with
/// begin_report_call/end_report_call, and the writer's report end (JSON,
/// JUnit), if it has one, is registered, told `registered_tests`, so that an
/// ending run completes the report. Writes nothing of its own; `options`
/// is not read (the writer says whether it has an end).
std::unique_ptr<ReportWriter> guard_report_writer(std::unique_ptr<ReportWriter> writer, const RunOptions& options,
                                                  std::uint64_t registered_tests);

}  // namespace orrin
