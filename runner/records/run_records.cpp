#include "runner/records/run_records.h"

#include <utility>

namespace orrin {

bool is_failure(const TestOutcome& outcome) {
    return std::holds_alternative<Failed>(outcome) || std::holds_alternative<FailedWithMessage>(outcome) ||
           std::holds_alternative<TimeLimitExceeded>(outcome);
}

void count_result(RunSummary& summary, const TestDescriptor& desc, const TestOutcome& outcome,
                  std::string_view captured_output) {
    if (std::holds_alternative<Passed>(outcome)) {
        ++summary.passed;
        // Only a run that shows passing tests' output reads this list; kept
        // always, it would hold a copy of every passed test.
        if (summary.show_output) summary.successes.push_back({desc, std::string(captured_output)});
        return;
    }
    std::string output(captured_output);
    if (std::holds_alternative<Failed>(outcome)) {
        ++summary.failed;
        summary.failures.push_back({desc, std::move(output)});
    } else if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) {
        ++summary.failed;
        summary.failures.push_back({desc, std::move(output) + "note: " + failed->message});
    } else if (std::holds_alternative<Ignored>(outcome)) {
        ++summary.ignored;
        summary.ignored_tests.push_back({desc, std::move(output)});
    } else if (const auto* measured = std::get_if<Benchmarked>(&outcome)) {
        ++summary.measured;
        summary.metrics[desc.name] = {measured->samples.median, measured->samples.spread()};
    } else {
        ++summary.failed;
        summary.time_failures.push_back({desc, std::move(output)});
    }
}

}  // namespace orrin
