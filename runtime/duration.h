#pragma once

#include <chrono>

namespace orrin {

/// How long a test or a run took, and the time thresholds it is held to.
using Duration = std::chrono::nanoseconds;

}  // namespace orrin
