#include "runner/records/time_limits.h"

#include <limits>
#include <string>

#include "runtime/number.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

/// Milliseconds as a duration; values beyond the duration's range (about 292
/// years) saturate instead of overflowing, which keeps their order.
Duration from_milliseconds(std::uint64_t milliseconds) {
    constexpr auto max_milliseconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count());
    if (milliseconds > max_milliseconds) return Duration::max();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
}

std::uint64_t parse_part(std::string_view setting_name, std::string_view part) {
    const std::expected<std::uint64_t, NumberError> number = parse_unsigned_number(part);
    if (!number) {
        raise_stop("Duration value in variable " + std::string(setting_name) + " is expected to be a number, but got " +
                   std::string(part));
    }
    return *number;
}

}  // namespace

TimeThreshold TimeLimits::for_kind(TestKind kind) const {
    switch (kind) {
        case TestKind::Unit:
            return unit;
        case TestKind::Integration:
            return integration;
        case TestKind::Doc:
            return doc;
        case TestKind::Unknown:
            break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

TimeLimits TimeLimits::from_settings(const TimeSettings& settings) {
    TimeLimits limits;
    // In reading order: a malformed earlier setting stops the runner before a
    // later one is looked at.
    if (auto pair = parse_time_threshold(time_unit_setting, settings.unit)) limits.unit = *pair;
    if (auto pair = parse_time_threshold(time_integration_setting, settings.integration)) limits.integration = *pair;
    if (auto pair = parse_time_threshold(time_doc_setting, settings.doc)) limits.doc = *pair;
    return limits;
}

// The value arrives already read, with the runner's other settings
// (RunnerSettings, read once when the entry starts). It is parsed here, only
// when the command line asks for time limits, so that a malformed value stops
// just the runs that use it.
std::optional<TimeThreshold> parse_time_threshold(std::string_view setting_name,
                                                  const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        raise_stop("Duration variable " + std::string(setting_name) +
                   " expected to have 2 numbers separated by comma, but got " + *value);
    }
    const std::string_view text = *value;
    const std::uint64_t warn = parse_part(setting_name, text.substr(0, comma));
    const std::uint64_t critical = parse_part(setting_name, text.substr(comma + 1));
    if (warn > critical) raise_stop("Test execution warn time should be less or equal to the critical time");
    return TimeThreshold{from_milliseconds(warn), from_milliseconds(critical)};
}

}  // namespace orrin
