/*
 * Classes a test outcome as failed or not by which alternative its variant holds.
 */
#include "runner/execution/run_records.h"

namespace orrin {

bool is_failure(const TestOutcome& outcome) {
    return std::holds_alternative<Failed>(outcome) || std::holds_alternative<FailedWithMessage>(outcome) ||
           std::holds_alternative<TimeLimitExceeded>(outcome);
}

}  // namespace orrin
