#include "runner/abnormal_end/guarded_report_writer.h"

#include <atomic>
#include <utility>

#include "runner/abnormal_end/run_in_progress.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/streaming_escape.h"
#include "runtime/append_only_bytes.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"

namespace orrin {
namespace {

/// Brackets one report call.
class ReportCall {
public:
    ReportCall() { begin_report_call(); }
    ~ReportCall() { end_report_call(); }
    ReportCall(const ReportCall&) = delete;
    ReportCall& operator=(const ReportCall&) = delete;
};

class GuardedReportWriter final : public ReportWriter, public ReportEnd {
public:
    GuardedReportWriter(std::unique_ptr<ReportWriter> writer, const RunOptions& options,
                        std::uint64_t filtered_out)
        : writer_(std::move(writer)), format_(options.format), show_output_(options.show_output),
          filtered_out_(filtered_out) {
        if (format_ == ReportFormat::Json || format_ == ReportFormat::Junit) set_report_end(this);
    }
    ~GuardedReportWriter() override { set_report_end(nullptr); }

    IoResult report_discovery_start() override { return writer_->report_discovery_start(); }
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) override {
        return writer_->report_test_discovered(desc, kind_text);
    }
    IoResult report_discovery_finish(const ListingCounts& counts) override {
        return writer_->report_discovery_finish(counts);
    }

    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
        const ReportCall call;
        started_at_ = monotonic_nanoseconds();
        total_.store(test_count);
        IoResult written = writer_->report_run_start(test_count, shuffle_seed);
        if (written) started_.store(true);
        return written;
    }

    IoResult report_test_start(const TestDescriptor& desc) override {
        const ReportCall call;
        return writer_->report_test_start(desc);
    }

    IoResult report_long_running(const TestDescriptor& desc) override {
        const ReportCall call;
        return writer_->report_long_running(desc);
    }

    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override {
        const ReportCall call;
        IoResult written = writer_->report_result(desc, outcome, exec_time, captured_output, summary);
        if (!written) return written;
        if (std::holds_alternative<Passed>(outcome)) {
            passed_.fetch_add(1);
        } else if (std::holds_alternative<Ignored>(outcome)) {
            ignored_.fetch_add(1);
        } else if (std::holds_alternative<Benchmarked>(outcome)) {
            measured_.fetch_add(1);
        } else {
            failed_.fetch_add(1);
        }
        if (format_ == ReportFormat::Junit) {
            testcases_.append(
                junit_testcase(desc, outcome, exec_time.value_or(Duration::zero()), captured_output, show_output_));
        }
        return written;
    }

    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override {
        const ReportCall call;
        // From here on the report is the writer's own business, whatever happens.
        finished_.store(true);
        return writer_->report_run_finish(summary);
    }

    void write_end(const RunEnd& end) const override {
        if (!started_.load() || finished_.load()) return;
        SignalSafeOutput out(standard_output_fd);
        if (format_ == ReportFormat::Json) {
            write_json_end(out, end);
        } else {
            write_junit_end(out, end);
        }
    }

private:
    void write_json_end(SignalSafeOutput& out, const RunEnd& end) const {
        for (std::size_t i = 0; i < end.count; ++i) {
            const EndedTest& test = end.tests[i];
            out.text("{ \"type\": \"test\", \"name\": \"");
            stream_json_escaped(TextSource(test.name), out);
            out.text("\", \"event\": \"failed\"");
            if (test.output != nullptr && test.output->committed_bytes().committed() != 0) {
                out.text(", \"stdout\": \"");
                stream_json_escaped(AppendOnlyBytes::Reader(test.output->committed_bytes()), out);
                out.text("\"");
            }
            out.text(", \"message\": \"");
            stream_json_escaped(TextSource(test.culprit ? end.culprit_message : end.others_message), out);
            out.text("\" }\n");
        }
        out.text("{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": ").number(passed_.load());
        out.text(", \"failed\": ").number(failed_.load() + end.count);
        out.text(", \"ignored\": ").number(ignored_.load());
        out.text(", \"measured\": ").number(measured_.load());
        out.text(", \"filtered_out\": ").number(filtered_out_);
        out.text(", \"exec_time\": ").seconds(monotonic_nanoseconds() - started_at_).text(" }\n");
    }

    void write_junit_end(SignalSafeOutput& out, const RunEnd& end) const {
        std::uint64_t culprits = 0;
        for (std::size_t i = 0; i < end.count; ++i) culprits += end.tests[i].culprit ? 1 : 0;
        out.text("<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"")
            .number(end.count - culprits)
            .text("\" failures=\"")
            .number(failed_.load() + culprits)
            .text("\" tests=\"")
            .number(total_.load())
            .text("\" skipped=\"")
            .number(ignored_.load())
            .text("\" >");
        for (AppendOnlyBytes::Reader reader(testcases_); !reader.at_end();) {
            const std::string_view piece = reader.piece();
            out.text(piece);
            reader.advance(piece.size());
        }
        for (std::size_t i = 0; i < end.count; ++i) {
            const EndedTest& test = end.tests[i];
            const auto [class_name, test_name] = junit_class_and_name(test.name, test.kind);
            out.text("<testcase classname=\"");
            stream_xml_attribute_text(TextSource(class_name), out);
            out.text("\" name=\"");
            stream_xml_attribute_text(TextSource(test_name), out);
            out.text(test.culprit ? "\" time=\"0\"><failure message=\"" : "\" time=\"0\"><error message=\"");
            stream_xml_attribute_text(TextSource(test.culprit ? end.culprit_message : end.others_message), out);
            out.text("\" type=\"");
            stream_xml_attribute_text(TextSource(test.culprit ? end.culprit_type : "interrupted"), out);
            out.text("\"/>");
            if (test.output != nullptr && test.output->committed_bytes().committed() != 0) {
                out.text("<system-out>");
                stream_xml_cdata(AppendOnlyBytes::Reader(test.output->committed_bytes()), out);
                out.text("</system-out>");
            }
            out.text("</testcase>");
        }
        out.text("<system-out/><system-err/></testsuite></testsuites>\n");
    }

    std::unique_ptr<ReportWriter> writer_;
    const ReportFormat format_;
    const bool show_output_;
    const std::uint64_t filtered_out_;
    std::uint64_t started_at_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> passed_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<std::uint64_t> ignored_{0};
    std::atomic<std::uint64_t> measured_{0};
    AppendOnlyBytes testcases_;
};

}  // namespace

std::unique_ptr<ReportWriter> guard_report_writer(std::unique_ptr<ReportWriter> writer, const RunOptions& options,
                                                  std::uint64_t filtered_out) {
    return std::make_unique<GuardedReportWriter>(std::move(writer), options, filtered_out);
}

}  // namespace orrin
