/*
 * Hands each event to the wrapped writer with its arguments unchanged and returns that writer's
 * answer as it is, so an output error from the inner writer reaches the caller. A derived class
 * overrides only the events it treats differently and can still reach the wrapped writer through
 * inner().
 */
#include "runner/records/forwarding_report_writer.h"

#include <utility>

namespace orrin {

// Takes ownership of `inner`, which must not be null: the methods below dereference it without a
// check.
ForwardingReportWriter::ForwardingReportWriter(std::unique_ptr<ReportWriter> inner) : inner_(std::move(inner)) {}

IoResult ForwardingReportWriter::report_discovery_start() { return inner_->report_discovery_start(); }

IoResult ForwardingReportWriter::report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) {
    return inner_->report_test_discovered(desc, kind_text);
}

IoResult ForwardingReportWriter::report_discovery_finish(const ListingCounts& counts) {
    return inner_->report_discovery_finish(counts);
}

IoResult ForwardingReportWriter::report_run_start(std::uint64_t test_count,
                                                  std::optional<std::uint64_t> shuffle_seed) {
    return inner_->report_run_start(test_count, shuffle_seed);
}

IoResult ForwardingReportWriter::report_test_start(const TestDescriptor& desc) {
    return inner_->report_test_start(desc);
}

IoResult ForwardingReportWriter::report_long_running(const TestDescriptor& desc) {
    return inner_->report_long_running(desc);
}

IoResult ForwardingReportWriter::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                               std::optional<Duration> exec_time, std::string_view captured_output,
                                               const RunSummary& summary) {
    return inner_->report_result(desc, outcome, exec_time, captured_output, summary);
}

// ReportWriter's default for this event writes nothing and reports success, so without this
// override the inner writer would silently miss failed attempts.
IoResult ForwardingReportWriter::report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                                       std::optional<Duration> exec_time,
                                                       std::string_view captured_output, std::uint32_t attempt,
                                                       std::uint32_t attempts) {
    return inner_->report_failed_attempt(desc, outcome, exec_time, captured_output, attempt, attempts);
}

std::expected<bool, IoError> ForwardingReportWriter::report_run_finish(const RunSummary& summary) {
    return inner_->report_run_finish(summary);
}

// The pointer comes from the inner writer, which this object owns, so it should not be used after
// the wrapper is destroyed.
const ReportEnd* ForwardingReportWriter::report_end() const { return inner_->report_end(); }

}  // namespace orrin
