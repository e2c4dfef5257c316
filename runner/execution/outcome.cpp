/*
 * Turns the way a test body ended into its outcome. decide_outcome weighs the stop payload against
 * the test's should_panic mode, and every path that would pass goes through the time check, so a
 * failure is never replaced by a time limit. apply_join_rule can afterwards revise a pass once the
 * thread's end is known.
 */
#include "runner/execution/outcome.h"

#include "runtime/debug_text.h"

namespace orrin {
namespace {

// The position is added only when a source path is known, as in "test did not panic as expected at
// a.cpp:12:1".
std::string did_not_stop_message(const TestDescriptor& desc) {
    std::string message = "test did not panic as expected";
    if (!desc.source_path.empty()) {
        message += " at " + desc.source_path + ":" + std::to_string(desc.start_line) + ":" +
                   std::to_string(desc.start_col);
    }
    return message;
}

TestOutcome check_time(const TestDescriptor& desc, const std::optional<TimeLimits>& time_limits, bool ensure_time,
                       std::optional<Duration> exec_time) {
    // The limit depends on the test's kind. Without ensure_time, an overlong test still passes.
    if (time_limits && ensure_time && exec_time && time_limits->for_kind(desc.kind).is_over_limit(*exec_time)) {
        return TimeLimitExceeded{};
    }
    return Passed{};
}

}  // namespace

TestOutcome decide_outcome(const TestDescriptor& desc, const std::optional<StopPayload>& payload,
                           const std::optional<TimeLimits>& time_limits, bool ensure_time,
                           std::optional<Duration> exec_time) {
    const ShouldPanicMode& mode = desc.should_panic;
    switch (mode.kind) {
        case ShouldPanicMode::Kind::No:
            if (payload) return Failed{};
            return check_time(desc, time_limits, ensure_time, exec_time);
        case ShouldPanicMode::Kind::Yes:
            if (!payload) return FailedWithMessage{did_not_stop_message(desc)};
            return check_time(desc, time_limits, ensure_time, exec_time);
        case ShouldPanicMode::Kind::YesWithMessage:
            if (!payload) return FailedWithMessage{did_not_stop_message(desc)};
            if (const auto* text = std::get_if<std::string>(&*payload)) {
                // A case-sensitive substring match: "failed here" is found in "check failed here",
                // "other" is not.
                if (text->find(mode.expected) != std::string::npos) {
                    return check_time(desc, time_limits, ensure_time, exec_time);
                }
                return FailedWithMessage{"panic did not contain expected string\n      panic message: " +
                                         debug_quoted(*text) + "\n expected substring: " +
                                         debug_quoted(mode.expected)};
            }
            // The variant has just two alternatives and the text one was handled above, so this
            // std::get cannot throw.
            return FailedWithMessage{"expected panic with string value,\n found non-string value: `" +
                                     std::get<NonTextPayload>(*payload).type_name +
                                     "`\n     expected substring: " + debug_quoted(mode.expected)};
    }
    // Reached only if kind holds a value outside its three enumerators.
    return Failed{};
}

void apply_join_rule(TestOutcome& outcome, bool thread_stopped) {
    if (thread_stopped && std::holds_alternative<Passed>(outcome)) {
        outcome = FailedWithMessage{"panicked after reporting success"};
    }
}

}  // namespace orrin
