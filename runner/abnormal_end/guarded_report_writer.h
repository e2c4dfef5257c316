#pragma once

#include <cstdint>
#include <memory>

#include "../records/report_writer.h"
#include "../options/run_options.h"

namespace orrin {

/// Wraps the run's report writer for a run that may end abnormally (see
/// RunGuard). Every call is bracketed with begin_report_call/end_report_call;
/// with --format json or junit it also keeps, ready for a signal handler, what
/// the report's end needs (the counters, and for JUnit every collected
/// testcase already rendered) and registers itself as the run's ReportEnd, so
/// that an ending run completes the report: JSON gets a "failed" event per
/// culprit and per test still running, then the suite's "failed" event; the
/// JUnit document is written whole, culprits as failures, tests still running
/// as errors; `filtered_out` is the number of entries selection left out.
/// Writes nothing of its own while the run ends normally.
std::unique_ptr<ReportWriter> guard_report_writer(std::unique_ptr<ReportWriter> writer, const RunOptions& options,
                                                  std::uint64_t filtered_out);

}  // namespace orrin
