#pragma once

#include <cstdint>
#include <memory>

#include "../records/report_writer.h"

namespace orrin {

/// Wraps the run's report writer for a run that may end abnormally (see
/// RunGuard): every call of the run is bracketed with
/// begin_report_call/end_report_call, and the writer's report end (JSON,
/// JUnit), if it has one, is registered, told `filtered_out` (the entries
/// selection left out), so that an ending run completes the report. Writes
/// nothing of its own.
std::unique_ptr<ReportWriter> guard_report_writer(std::unique_ptr<ReportWriter> writer, std::uint64_t filtered_out);

}  // namespace orrin
