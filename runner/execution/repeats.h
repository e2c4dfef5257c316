#pragma once

// Repeats: each selected test runs several times, every attempt scheduled
// like a test of its own and reported under its name with " #k" appended.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../records/run_records.h"
#include "../selection/selection.h"

namespace orrin {

/// The attempts of each test under ORRIN_TEST_REPEAT=until-fail: the run
/// stops starting attempts at its first failure, or after this many of each test.
constexpr std::uint32_t until_fail_attempts = 1000;

/// ORRIN_TEST_REPEAT, parsed.
struct RepeatSetting {
    /// Attempts of each test (for until-fail, until_fail_attempts).
    std::uint32_t attempts = 1;
    /// The first failure stops the run from starting attempts.
    bool until_fail = false;
};

/// ORRIN_TEST_REPEAT: unset or 1 is none (an ordinary run), else a positive
/// decimal integer or `until-fail`; anything else is refused with the text
/// of an error line.
std::expected<std::optional<RepeatSetting>, std::string> repeat_setting(const std::optional<std::string>& setting);

/// The name attempt `attempt` (from 1) of the test `name` is reported under: "a::b #3".
std::string attempt_name(std::string_view name, std::uint32_t attempt);

/// The test an attempt_name names and its attempt; nothing when `name` is not one.
std::optional<std::pair<std::string_view, std::uint32_t>> split_attempt_name(std::string_view name);

/// What repeating did to the run's tests: the count of each repeated test,
/// and which count the result of each attempt (by its id) goes to.
struct RepeatedTests {
    std::vector<RepeatCount> counts;
    std::unordered_map<std::uint64_t, std::size_t> count_of_id;
};

/// Replaces each test of `tests` that runs (neither ignored nor a benchmark)
/// by `attempts` consecutive attempts under their attempt names, then numbers
/// the list's ids from `first_id`. Locks and exclusivity come with the
/// descriptor, so attempts of one test hold them against each other too.
RepeatedTests repeat_tests(std::vector<TestToRun>& tests, std::uint32_t attempts, std::uint64_t first_id);

/// Counts the result of one attempt of a repeated test: a pass (flaky or not)
/// is passed, anything else only an attempt.
void count_repeat(RepeatCount& count, const TestOutcome& outcome);

}  // namespace orrin
