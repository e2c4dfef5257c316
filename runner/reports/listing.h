#pragma once

#include <vector>

#include "runner/execution/report_writer.h"
#include "runner/options/run_options.h"
#include "runner/reports/run_log.h"
#include "runtime/io_error.h"
#include "runtime/test_entry.h"

namespace orrin {

/// Lists the tests the options select, in registry order and never shuffled,
/// through `writer` (open_report_writer for the listing); `log`, when not null,
/// gets one line per listed entry. Stops at the first output error and returns it.
IoResult list_tests(const RunOptions& options, const std::vector<TestEntry>& registry, ReportWriter& writer,
                    RunLog* log);

}  // namespace orrin
