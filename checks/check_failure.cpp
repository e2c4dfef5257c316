#include "checks/check_failure.h"

#include <utility>

#include "checks/check_context.h"
#include "checks/failure_capture.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

thread_local ExpectationScope* current_scope = nullptr;
thread_local bool assertions_record = false;

}  // namespace

void fail_check(CheckMode mode, std::string message, const std::source_location& location) {
    if (detail::capturing_check_failures()) stop_check(std::move(message), location);
    if ((mode == CheckMode::Stop && !assertions_record) || current_scope == nullptr) stop_check(std::move(message), location);
    message = with_check_context(std::move(message));
    report_stop(message, location);
    current_scope->record(std::move(message));
}

void stop_check(std::string message, const std::source_location& location) {
    if (detail::capturing_check_failures()) {
        throw detail::CapturedCheckFailure(with_check_context(std::move(message)), location);
    }
    raise_stop(with_check_context(std::move(message)), location);
}

ExpectationScope::ExpectationScope() : enclosing_(std::exchange(current_scope, this)) {}

ExpectationScope::~ExpectationScope() { current_scope = enclosing_; }

void ExpectationScope::record(std::string message) {
    if (!first_failure_) first_failure_ = std::move(message);
}

}  // namespace orrin

namespace orrin {

AssertionsRecord::AssertionsRecord() : enclosing_(std::exchange(assertions_record, true)) {}

AssertionsRecord::~AssertionsRecord() { assertions_record = enclosing_; }

}  // namespace orrin
