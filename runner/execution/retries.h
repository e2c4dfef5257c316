#pragma once

// Retries: a failing test is run again, up to its number of retries; a later
// pass makes it a flaky pass, which counts as passed and is reported as flaky.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "../records/run_records.h"

namespace orrin {

/// ORRIN_TEST_RETRIES: unset is none (retries off), else a non-negative
/// decimal integer; anything else is refused with the text of an error line.
std::expected<std::optional<std::uint32_t>, std::string> retries_setting(const std::optional<std::string>& setting);

/// How many times the test is run again after a failure: its own
/// orrin::retries, else the run's setting, else none.
std::uint32_t retries_of(const TestDescriptor& desc, std::optional<std::uint32_t> setting);

/// Whether attempt `attempt` (from 1) of a test allowed `retries` retries
/// ends the test: a pass, an ignore or a measure always does, a failure does
/// when no attempt is left. Should-fail tests are judged on their verdict: an
/// expected stop is a pass, a missing one a failure like any other.
bool is_last_attempt(const TestOutcome& outcome, std::uint32_t attempt, std::uint32_t retries);

/// The test's final outcome: a pass records the attempt it came on and the
/// test's attempts (retries + 1); others are unchanged.
TestOutcome with_attempt(TestOutcome outcome, std::uint32_t attempt, std::uint32_t retries);

}  // namespace orrin
