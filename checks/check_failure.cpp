/*
 * Decides where a failed check goes: into an exception while failures are being captured, into the
 * current expectation scope, into a record shared with the threads a test started, or into a stop.
 * The choice rests on thread-local state that scope objects set and restore, so they must end in
 * reverse order of their making. Live contexts are added once on each path, before the message is
 * recorded or thrown.
 */
#include "checks/check_failure.h"

#include <mutex>
#include <utility>

#include "runtime/thread.h"
#include "checks/check_context.h"
#include "checks/check_expression.h"
#include "checks/failure_capture.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

// The innermost scope on this thread, not owned; each scope remembers the one it replaced.
thread_local ExpectationScope* current_scope = nullptr;
// While true, a failed assertion is recorded like an expectation instead of stopping.
thread_local bool assertions_record = false;
/// On a thread a test started: where its failed checks go.
thread_local std::shared_ptr<StartedThreadFailures> started_thread_failures;

/// Installed once for the process: start_thread carries every test's record over.
[[maybe_unused]] const bool carrying_installed = [] {
    set_thread_body_wrapper(&carry_check_failures);
    return true;
}();

}  // namespace

/// The first failed check on the threads a test body started.
struct StartedThreadFailures {
    // Started threads may fail at the same time, and the scope may read while they still run.
    std::mutex lock;
    std::optional<std::string> first;

    void record(std::string message) {
        const std::scoped_lock held(lock);
        if (!first) first = std::move(message);
    }
};

void fail_check(CheckMode mode, std::string message, const std::source_location& location) {
    // Passed on without contexts, because stop_check adds them itself.
    if (detail::capturing_check_failures()) stop_check(std::move(message), location);
    if (current_scope == nullptr && started_thread_failures) {
        message = with_check_context(std::move(message));
        // Recorded before the possible raise, which does not come back here.
        started_thread_failures->record(message);
        const std::string report = with_check_source(message, location);
        if (mode == CheckMode::Stop && !assertions_record) raise_stop_reported_as(std::move(message), report, location);
        report_stop(report, location);
        return;
    }
    // An expectation with no scope to record it stops as an assertion does.
    if ((mode == CheckMode::Stop && !assertions_record) || current_scope == nullptr) stop_check(std::move(message), location);
    message = with_check_context(std::move(message));
    report_stop(with_check_source(message, location), location);
    current_scope->record(std::move(message));
}

void stop_check(std::string message, const std::source_location& location) {
    message = with_check_context(std::move(message));
    if (detail::capturing_check_failures()) throw detail::CapturedCheckFailure(std::move(message), location);
    if (current_scope == nullptr && started_thread_failures) started_thread_failures->record(message);
    const std::string report = with_check_source(message, location);
    raise_stop_reported_as(std::move(message), report, location);
}

void record_check_failure(std::string message) {
    if (current_scope != nullptr) {
        current_scope->record(std::move(message));
    } else if (started_thread_failures) {
        started_thread_failures->record(std::move(message));
    }
}

// Must run on the starting thread, whose thread-local state it reads; the returned function runs
// on the new one. A thread started by a started thread inherits the same record.
std::function<void()> carry_check_failures(std::function<void()> body) {
    std::shared_ptr<StartedThreadFailures> failures = started_thread_failures;
    if (current_scope != nullptr) {
        // Made when the first thread starts and shared, so a thread that outlives the scope still
        // has a valid record.
        if (!current_scope->started_threads_) current_scope->started_threads_ = std::make_shared<StartedThreadFailures>();
        failures = current_scope->started_threads_;
    }
    if (!failures) return body;
    return [failures = std::move(failures), body = std::move(body)] {
        started_thread_failures = failures;
        body();
    };
}

ExpectationScope::ExpectationScope() : enclosing_(std::exchange(current_scope, this)) {}

ExpectationScope::~ExpectationScope() { current_scope = enclosing_; }

std::optional<std::string> ExpectationScope::first_failure() const {
    // The scope's own failure wins, even if a started thread failed earlier.
    if (first_failure_ || !started_threads_) return first_failure_;
    const std::scoped_lock held(started_threads_->lock);
    return started_threads_->first;
}

void ExpectationScope::record(std::string message) {
    if (!first_failure_) first_failure_ = std::move(message);
}

}  // namespace orrin

namespace orrin {

// Saves the former value, so ending a nested object leaves the outer one in force.
AssertionsRecord::AssertionsRecord() : enclosing_(std::exchange(assertions_record, true)) {}

AssertionsRecord::~AssertionsRecord() { assertions_record = enclosing_; }

}  // namespace orrin
