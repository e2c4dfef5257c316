#include "runner/build_engine/xml_output_report.h"

#include <utility>

#include "runner/build_engine/engine_files.h"
#include "runner/records/forwarding_report_writer.h"
#include "runner/reports/junit_report.h"
#include "runner/terminal/byte_sink.h"

namespace orrin {
namespace {

/// The console writer's events go on to it first, then to the JUnit writer.
/// The report end stays the console writer's: the file is written only by a
/// run that finishes.
class XmlOutputReport final : public ForwardingReportWriter {
public:
    XmlOutputReport(std::unique_ptr<ReportWriter> console, std::string path)
        : ForwardingReportWriter(std::move(console)),
          junit_(std::make_unique<PlainOutput>(std::make_unique<StringSink>(document_)), JunitDetail::ForCi),
          path_(std::move(path)) {}

    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
        if (IoResult done = inner().report_run_start(test_count, shuffle_seed); !done) return done;
        return junit_.report_run_start(test_count, shuffle_seed);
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
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override {
        const std::expected<bool, IoError> success = inner().report_run_finish(summary);
        if (!success) return success;
        if (const std::expected<bool, IoError> written = junit_.report_run_finish(summary); !written) return written;
        if (IoResult saved = replace_file(path_, document_); !saved) return std::unexpected(std::move(saved.error()));
        return success;
    }

private:
    std::string document_;  // filled by junit_, declared before it
    JunitReport junit_;
    std::string path_;
};

}  // namespace

std::unique_ptr<ReportWriter> with_xml_output(std::unique_ptr<ReportWriter> console, std::string path) {
    return std::make_unique<XmlOutputReport>(std::move(console), std::move(path));
}

}  // namespace orrin
