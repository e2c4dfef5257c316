/*
 * Wraps a report writer so that an abnormal end of the run and an ordinary report call do not
 * write over each other. Each overridden call holds a ReportCall while the base class forwards it,
 * which keeps stop signals back and counts the call as in flight for end_run_in_progress. The
 * wrapper's lifetime is also the time for which the writer's report end stays registered.
 */
#include "runner/abnormal_end/guarded_report_writer.h"

#include <utility>

#include "runner/abnormal_end/run_in_progress.h"
#include "runner/records/forwarding_report_writer.h"
#include "runtime/deferred_stop_requests.h"

namespace orrin {
namespace {

/// Brackets one report call. A SIGTERM or SIGINT waits until the call is
/// over, or goes to another thread, which waits for it: a report cut off in
/// the middle of a line or of its final document could not be completed.
class ReportCall {
public:
    ReportCall() { begin_report_call(); }
    ~ReportCall() { end_report_call(); }
    ReportCall(const ReportCall&) = delete;
    ReportCall& operator=(const ReportCall&) = delete;

private:
    DeferredStopRequests deferred_;  // constructed before the call begins, let go after it ends
};

class GuardedReportWriter final : public ForwardingReportWriter {
public:
    GuardedReportWriter(std::unique_ptr<ReportWriter> writer, std::uint64_t filtered_out)
        : ForwardingReportWriter(std::move(writer)) {
        // The base already holds the writer here, so its report end can be asked for. A writer
        // without one registers nothing, and has_report_end() is left as it was.
        if (const ReportEnd* end = report_end()) set_report_end(end, filtered_out);
    }
    // This body runs before the base class lets go of the writer, so the registered pointer is
    // cleared while the report end still exists.
    ~GuardedReportWriter() override { set_report_end(nullptr, 0); }
    GuardedReportWriter(const GuardedReportWriter&) = delete;
    GuardedReportWriter& operator=(const GuardedReportWriter&) = delete;

    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
        // It has to be a named local: the result is built before its destructor runs, so the whole
        // forwarded call is counted. An unnamed temporary would end at its own semicolon, before
        // the forwarding begins.
        const ReportCall call;
        return ForwardingReportWriter::report_run_start(test_count, shuffle_seed);
    }

    IoResult report_test_start(const TestDescriptor& desc) override {
        const ReportCall call;
        return ForwardingReportWriter::report_test_start(desc);
    }

    IoResult report_long_running(const TestDescriptor& desc) override {
        const ReportCall call;
        return ForwardingReportWriter::report_long_running(desc);
    }

    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override {
        const ReportCall call;
        return ForwardingReportWriter::report_result(desc, outcome, exec_time, captured_output, summary);
    }

    IoResult report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   std::uint32_t attempt, std::uint32_t attempts) override {
        const ReportCall call;
        return ForwardingReportWriter::report_failed_attempt(desc, outcome, exec_time, captured_output, attempt,
                                                             attempts);
    }

    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override {
        const ReportCall call;
        return ForwardingReportWriter::report_run_finish(summary);
    }
};

}  // namespace

std::unique_ptr<ReportWriter> guard_report_writer(std::unique_ptr<ReportWriter> writer, std::uint64_t filtered_out) {
    return std::make_unique<GuardedReportWriter>(std::move(writer), filtered_out);
}

}  // namespace orrin
