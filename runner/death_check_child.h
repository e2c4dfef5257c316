#pragma once

#include <vector>

#include "records/test_entry.h"

namespace orrin {

/// In a process started by a death check (its environment names the check):
/// runs the named test's body alone on a test thread, without reports,
/// whatever the command line says, up to that check, which ends the process.
/// A body that ends without reaching it ends the process too. In any other
/// process: returns at once.
void run_death_check_child_if_marked(const std::vector<TestEntry>& registry);

}  // namespace orrin
