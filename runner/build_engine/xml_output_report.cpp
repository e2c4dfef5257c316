#include "runner/build_engine/xml_output_report.h"

#include <atomic>
#include <utility>

#include "runner/abnormal_end/run_in_progress.h"
#include "runner/build_engine/engine_files.h"
#include "runner/records/forwarding_report_writer.h"
#include "runner/reports/junit_report.h"
#include "runner/terminal/byte_sink.h"
#include "runtime/signal_safe_output.h"

namespace orrin {
namespace {

/// The console writer's events go on to it first, then to the JUnit writer.
/// The report end stays the console writer's; the file has its own (see
/// set_file_report_end): a run that ends abnormally writes the completed
/// document there, as standard output's is completed.
class XmlOutputReport final : public ForwardingReportWriter, public ReportEnd {
public:
    XmlOutputReport(std::unique_ptr<ReportWriter> console, std::string path)
        : ForwardingReportWriter(std::move(console)),
          junit_(std::make_unique<PlainOutput>(std::make_unique<StringSink>(document_)), JunitDetail::ForCi),
          path_(std::move(path)) {
        set_file_report_end(this);
    }
    ~XmlOutputReport() override { set_file_report_end(nullptr); }
    XmlOutputReport(const XmlOutputReport&) = delete;
    XmlOutputReport& operator=(const XmlOutputReport&) = delete;

    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
        if (IoResult done = inner().report_run_start(test_count, shuffle_seed); !done) return done;
        IoResult started = junit_.report_run_start(test_count, shuffle_seed);
        if (started) {
            declaration_ = document_;
            started_.store(true);
        }
        return started;
    }
    IoResult report_test_start(const TestDescriptor& desc) override {
        if (IoResult done = inner().report_test_start(desc); !done) return done;
        return junit_.report_test_start(desc);
    }
    IoResult report_long_running(const TestDescriptor& desc) override {
        if (IoResult done = inner().report_long_running(desc); !done) return done;
        return junit_.report_long_running(desc);
    }
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override {
        if (IoResult done = inner().report_result(desc, outcome, exec_time, captured_output, summary); !done) {
            return done;
        }
        return junit_.report_result(desc, outcome, exec_time, captured_output, summary);
    }
    IoResult report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   std::uint32_t attempt, std::uint32_t attempts) override {
        if (IoResult done = inner().report_failed_attempt(desc, outcome, exec_time, captured_output, attempt, attempts);
            !done) {
            return done;
        }
        return junit_.report_failed_attempt(desc, outcome, exec_time, captured_output, attempt, attempts);
    }
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override {
        const std::expected<bool, IoError> success = inner().report_run_finish(summary);
        if (!success) return success;
        if (const std::expected<bool, IoError> written = junit_.report_run_finish(summary); !written) return written;
        IoResult saved = write_output_file(path_, document_);
        saved_.store(true);
        if (!saved) return std::unexpected(std::move(saved.error()));
        return success;
    }

    /// Async-signal-safe. Writes the file unless the run's own end has written it.
    void write_end(const RunEnd& end) const override {
        if (!started_.load() || saved_.load()) return;
        const int descriptor = open_output_at_abnormal_end(path_.c_str());
        if (descriptor < 0) return;
        write_all_signal_safe(descriptor, declaration_);
        junit_.write_end_to(descriptor, end);
        close_output_at_abnormal_end(descriptor);
    }

private:
    std::string document_;  // filled by junit_, declared before it
    JunitReport junit_;
    std::string path_;
    /// The document's first part, fixed at run start, for an abnormal end.
    std::string declaration_;
    std::atomic<bool> started_{false};
    /// The run's own end has written the file, or failed to.
    std::atomic<bool> saved_{false};
};

}  // namespace

std::unique_ptr<ReportWriter> with_xml_output(std::unique_ptr<ReportWriter> console, std::string path) {
    return std::make_unique<XmlOutputReport>(std::move(console), std::move(path));
}

}  // namespace orrin
