#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "../../runtime/duration.h"
#include "test_entry.h"

namespace orrin {

struct TimeThreshold {
    Duration warn;
    Duration critical;

    /// At or above warn (inclusive).
    bool is_slow(Duration time) const { return time >= warn; }
    /// At or above critical (inclusive).
    bool is_over_limit(Duration time) const { return time >= critical; }
};

/// The raw values of the three threshold settings; nothing when unset.
struct TimeSettings {
    std::optional<std::string> unit;         // ORRIN_TEST_TIME_UNIT
    std::optional<std::string> integration;  // ORRIN_TEST_TIME_INTEGRATION
    std::optional<std::string> doc;          // ORRIN_TEST_TIME_DOCTEST
};

/// Warn and critical durations per test kind.
struct TimeLimits {
    TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeThreshold doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    /// The pair for a kind; Unknown is fixed at 60 s / 120 s.
    TimeThreshold for_kind(TestKind kind) const;

    /// Fills every kind from the values of ORRIN_TEST_TIME_UNIT,
    /// ORRIN_TEST_TIME_INTEGRATION and ORRIN_TEST_TIME_DOCTEST, in that order;
    /// a malformed value stops the runner.
    static TimeLimits from_settings(const TimeSettings& settings);
};

/// The value of the setting `setting_name`, "WARN_MS,CRITICAL_MS": the pair, or
/// nothing when the setting is absent. A malformed value stops the runner.
std::optional<TimeThreshold> parse_time_threshold(std::string_view setting_name,
                                                  const std::optional<std::string>& value);

/// The setting names, in reading order.
inline constexpr std::string_view time_unit_setting = "ORRIN_TEST_TIME_UNIT";
inline constexpr std::string_view time_integration_setting = "ORRIN_TEST_TIME_INTEGRATION";
inline constexpr std::string_view time_doc_setting = "ORRIN_TEST_TIME_DOCTEST";

}  // namespace orrin
