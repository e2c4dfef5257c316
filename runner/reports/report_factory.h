#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "../execution/report_writer.h"
#include "../execution/result_log.h"
#include "../options/run_options.h"
#include "../terminal/console_output.h"
#include "../../runtime/io_error.h"
#include "../../runtime/test_entry.h"

namespace orrin {

/// The writer for options.format, writing to `output`. The console formats
/// colour by decide_colour(options.color, options.no_capture), right-fill
/// benchmark names (with --bench) to the registry's column width, write each
/// test line with its result when `concurrency` is 2 or more, and (pretty)
/// show execution times when options.time_limits is present.
std::unique_ptr<ReportWriter> open_report_writer(const RunOptions& options, const std::vector<TestEntry>& registry,
                                                 std::uint64_t concurrency, std::unique_ptr<ConsoleOutput> output);

/// The log file named by options.logfile, created or emptied; null when no log
/// file was asked for.
std::expected<std::unique_ptr<ResultLog>, IoError> open_result_log(const RunOptions& options);

}  // namespace orrin
