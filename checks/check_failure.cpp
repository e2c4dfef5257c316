#include "checks/check_failure.h"

#include <utility>

#include "checks/check_context.h"
#include "checks/check_expression.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

thread_local ExpectationScope* current_scope = nullptr;
thread_local bool assertions_record = false;

}  // namespace

void fail_check(CheckMode mode, std::string message, const std::source_location& location) {
    if ((mode == CheckMode::Stop && !assertions_record) || current_scope == nullptr) stop_check(std::move(message), location);
    message = with_check_context(std::move(message));
    report_stop(with_check_source(message, location), location);
    current_scope->record(std::move(message));
}

void stop_check(std::string message, const std::source_location& location) {
    message = with_check_context(std::move(message));
    const std::string report = with_check_source(message, location);
    raise_stop_reported_as(std::move(message), report, location);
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
