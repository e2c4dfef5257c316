#pragma once

#include <vector>

#include "../options/run_options.h"
#include "../terminal/console_output.h"
#include "../../runtime/io_error.h"
#include "../../runtime/test_entry.h"

namespace orrin {

/// Lists the tests the options select, in registry order, never shuffled and
/// never coloured: the terse writer for `terse`, JSON for `json`, the pretty
/// writer for `pretty` and `junit`. The log file, when asked for, is created
/// before anything is written and gets one line per listed entry. Stops at the
/// first output error and returns it.
IoResult list_tests(const RunOptions& options, const std::vector<TestEntry>& registry, ConsoleOutput& output);

}  // namespace orrin
