#pragma once

#include <span>

#include "../records/report_writer.h"
#include "run_log.h"
#include "../../runtime/io_error.h"
#include "../selection/selection.h"

namespace orrin {

/// Lists the `selected` entries (select_tests: registry order, never
/// shuffled) through `writer` (open_report_writer for the listing); `log`, when
/// not null, gets one line per listed entry. Stops at the first output error
/// and returns it.
IoResult list_tests(std::span<const SelectedEntry> selected, ReportWriter& writer, RunLog* log);

}  // namespace orrin
