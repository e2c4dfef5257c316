/*
 * Holds the rules for running a failed test again. The number of retries comes from the test
 * itself or from the parsed setting, is_last_attempt tells after each attempt whether the test is
 * over, and with_attempt then marks a final pass with the attempt it came on.
 */
#include "runner/execution/retries.h"

#include <charconv>
#include <limits>

namespace orrin {

std::expected<std::optional<std::uint32_t>, std::string> retries_setting(const std::optional<std::string>& setting) {
    if (!setting) return std::optional<std::uint32_t>();
    const std::string& text = *setting;
    std::uint32_t count = 0;
    const char* end = text.data() + text.size();
    // from_chars takes neither a sign nor spaces: only digits pass.
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::unexpected("ORRIN_TEST_RETRIES is `" + text + "`, should be a non-negative integer (up to " +
                               std::to_string(std::numeric_limits<std::uint32_t>::max()) + ").");
    }
    // Zero stays a value, distinct from unset: the run loop sets the summary's `retries` for it.
    return std::optional<std::uint32_t>(count);
}

std::uint32_t retries_of(const TestDescriptor& desc, std::optional<std::uint32_t> setting) {
    // Tests for presence, not for a number above zero, so a test's own 0 turns retries off
    // whatever the setting says.
    if (desc.retries) return *desc.retries;
    return setting.value_or(0);
}

bool is_last_attempt(const TestOutcome& outcome, std::uint32_t attempt, std::uint32_t retries) {
    if (!is_failure(outcome)) return true;
    // Attempts count from 1, so one retry allows two: attempt 1 is not above 1 and is run again,
    // attempt 2 is the last.
    return attempt > retries;
}

TestOutcome with_attempt(TestOutcome outcome, std::uint32_t attempt, std::uint32_t retries) {
    if (auto* passed = std::get_if<Passed>(&outcome)) {
        passed->attempt = attempt;
        // Saturated: a test allowed every retry there is never gets that far.
        passed->attempts = retries == std::numeric_limits<std::uint32_t>::max() ? retries : retries + 1;
    }
    return outcome;
}

}  // namespace orrin
