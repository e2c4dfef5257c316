#pragma once

#include <optional>
#include <string>
#include <variant>

#include "../records/run_records.h"
#include "../records/time_limits.h"
#include "../records/test_entry.h"

namespace orrin {

/// A stop payload that is not a message text: only its type is known.
struct NonTextPayload {
    std::string type_name;
};

/// What a stopped body left behind: its message text (a stop, an exception's
/// what(), or a returned failure text), or a value that is not text.
using StopPayload = std::variant<std::string, NonTextPayload>;

/// The outcome of one run body. `payload` is absent when the body returned
/// normally; `exec_time` is present only when time limits are in force.
TestOutcome decide_outcome(const TestDescriptor& desc, const std::optional<StopPayload>& payload,
                           const std::optional<TimeLimits>& time_limits, bool ensure_time,
                           std::optional<Duration> exec_time);

/// The join rule: a thread that stopped after handing back Passed turns the
/// outcome into "panicked after reporting success"; any other outcome stands.
void apply_join_rule(TestOutcome& outcome, bool thread_stopped);

}  // namespace orrin
