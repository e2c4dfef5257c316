#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../records/report_writer.h"
#include "../options/run_options.h"
#include "../terminal/console_output.h"
#include "../records/test_entry.h"

namespace orrin {

/// The writer for options.format, owning `output`, for a run or (with
/// options.list) a listing. A listing is never coloured, and the JUnit format
/// lists like pretty. For a run, the console formats colour by
/// decide_colour(options.color, options.no_capture), right-fill benchmark names
/// (with --bench) to the registry's column width, write each test line with its
/// result when `concurrency` is 2 or more, and (pretty) show execution times
/// when options.time_limits is present. A listing passes a concurrency of 1.
std::unique_ptr<ReportWriter> open_report_writer(const RunOptions& options, const std::vector<TestEntry>& registry,
                                                 std::uint64_t concurrency, std::unique_ptr<ConsoleOutput> output);

/// Whether the writer open_report_writer builds for `options` can colour
/// anything: a run (not a listing) in a console format with
/// decide_colour(options.color, options.no_capture) on. When it cannot, no
/// terminal description is needed, and looking for one is skipped.
bool report_uses_colour(const RunOptions& options);

}  // namespace orrin
