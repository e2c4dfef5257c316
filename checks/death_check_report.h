#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "death_check_protocol.h"
#include "death_checks.h"

// The words of a death check's report: what was expected, what happened, and
// what the child wrote on standard error.

namespace orrin::detail {

/// "exits with status 3", "killed by signal 6 (SIGABRT, Aborted)", "killed by
/// a signal", each followed by ", standard error containing \"TEXT\"" when asked.
std::string describe_death_expectation(const DeathExpectation& expected);

/// "exited with status 3", "killed by signal 6 (SIGABRT, Aborted)", "did not
/// end: returned normally", "did not end: threw TYPE: \"what\"", ...
std::string describe_death_check_end(const DeathCheckEnd& end);

/// The child ended as expected and its standard error holds the text asked for.
bool death_expectation_met(const DeathExpectation& expected, const DeathCheckEnd& end, std::string_view err);

/// At most this many bytes of the child's standard error are shown: the first
/// and the last half, around a line that says how much was left out.
inline constexpr std::size_t shown_stderr_limit = 8192;

/// The failure message:
///   assertion `dies` failed
///    expected: exits with status 3
///      actual: killed by signal 6 (SIGABRT, Aborted)
///    standard error:
///      LINES (indented)
std::string death_check_message(const DeathExpectation& expected, const DeathCheckEnd& end, std::string_view err);

}  // namespace orrin::detail
