/*
 * Files each test outcome in a RunSummary. counter_of maps the outcome to one of four counters,
 * and count_result raises that counter before it stores the test's output or benchmark figures.
 * count_failed_attempt leaves the counters alone and only adds to the failures. The summary is
 * changed without a lock, so calls for one summary must not overlap.
 */
#include "runner/records/run_records.h"

#include <utility>

namespace orrin {

bool is_failure(const TestOutcome& outcome) {
    return std::holds_alternative<Failed>(outcome) || std::holds_alternative<FailedWithMessage>(outcome) ||
           std::holds_alternative<TimeLimitExceeded>(outcome);
}

ResultCounter counter_of(const TestOutcome& outcome) {
    if (std::holds_alternative<Passed>(outcome)) return ResultCounter::Passed;
    if (std::holds_alternative<Ignored>(outcome)) return ResultCounter::Ignored;
    if (std::holds_alternative<Benchmarked>(outcome)) return ResultCounter::Measured;
    // Failed, FailedWithMessage and TimeLimitExceeded end here, and so would a new TestOutcome
    // alternative without a line of its own.
    return ResultCounter::Failed;
}

void count_result(RunSummary& summary, const TestDescriptor& desc, const TestOutcome& outcome,
                  std::string_view captured_output) {
    switch (counter_of(outcome)) {
        case ResultCounter::Passed: ++summary.passed; break;
        case ResultCounter::Failed: ++summary.failed; break;
        case ResultCounter::Ignored: ++summary.ignored; break;
        case ResultCounter::Measured: ++summary.measured; break;
    }
    if (const auto* passed = std::get_if<Passed>(&outcome)) {
        if (is_flaky(*passed)) ++summary.flaky;
        // Only a run that shows passing tests' output reads this list; kept
        // always, it would hold a copy of every passed test.
        if (summary.show_output) summary.successes.push_back({desc, std::string(captured_output)});
        return;
    }
    std::string output(captured_output);
    if (std::holds_alternative<Failed>(outcome)) {
        summary.failures.push_back({desc, std::move(output)});
    } else if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) {
        // No newline is put in between: output "x" with message "boom" becomes "xnote: boom".
        summary.failures.push_back({desc, std::move(output) + "note: " + failed->message});
    } else if (std::holds_alternative<Ignored>(outcome)) {
        summary.ignored_tests.push_back({desc, std::move(output)});
    } else if (const auto* measured = std::get_if<Benchmarked>(&outcome)) {
        // Keyed by name alone: a second benchmark of the same name replaces the figures, though
        // measured counts both.
        summary.metrics[desc.name] = {measured->samples.median, measured->samples.spread()};
    } else {
        // Passes returned above, so only TimeLimitExceeded is left.
        summary.time_failures.push_back({desc, std::move(output)});
    }
}

void count_failed_attempt(RunSummary& summary, const TestDescriptor& desc, const TestOutcome& outcome,
                          std::string_view captured_output, std::uint32_t attempt, std::uint32_t attempts) {
    std::string output(captured_output);
    if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) output += "note: " + failed->message;
    // This attempt joins the failures, not time_failures, so the note is what tells it from a
    // plain failure.
    if (std::holds_alternative<TimeLimitExceeded>(outcome)) output += "note: time limit exceeded";
    summary.failures.push_back({desc, std::move(output), attempt, attempts});
}

}  // namespace orrin
