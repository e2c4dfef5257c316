#pragma once

#include <vector>

#include "../records/report_writer.h"
#include "../options/run_options.h"
#include "run_log.h"
#include "../../runtime/io_error.h"
#include "../records/test_entry.h"

namespace orrin {

/// Lists the tests the options select, in registry order and never shuffled,
/// through `writer` (open_report_writer for the listing); `log`, when not null,
/// gets one line per listed entry. Stops at the first output error and returns it.
IoResult list_tests(const RunOptions& options, const std::vector<TestEntry>& registry, ReportWriter& writer,
                    RunLog* log);

}  // namespace orrin
