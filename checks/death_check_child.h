#pragma once

#include <cstddef>
#include <string_view>

#include "death_check_protocol.h"

// The side of a death check's child process that the runner's entry calls:
// the child runs one test's body, in which the death check numbered in its
// marker runs its callable and the ones before it pass at once.

namespace orrin::detail {

/// Makes the process a death check's child that runs the death check numbered
/// `ordinal` (from 1). Call before the test's body starts.
void become_death_check_child(std::size_t ordinal);

/// Ends a death check's child that the callable did not end: flushes the
/// standard streams, writes the report line and exits with death_check_child_status.
[[noreturn]] void end_death_check_child(ChildReport report, std::string_view detail = {});

}  // namespace orrin::detail
