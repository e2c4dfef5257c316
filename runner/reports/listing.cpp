#include "runner/reports/listing.h"

#include <memory>

#include "runner/reports/json_report.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/run_log.h"
#include "runner/reports/terse_report.h"
#include "runner/selection/selection.h"

namespace orrin {
namespace {

/// Hands the caller's output to a writer that expects to own one.
class BorrowedOutput final : public ConsoleOutput {
public:
    explicit BorrowedOutput(ConsoleOutput& output) : output_(output) {}

    IoResult write_text(std::string_view text) override { return output_.write_text(text); }
    IoResult flush() override { return output_.flush(); }
    IoResult write_coloured(std::string_view text, TerminalColour colour) override {
        return output_.write_coloured(text, colour);
    }

private:
    ConsoleOutput& output_;
};

std::unique_ptr<ReportWriter> listing_writer(ReportFormat format, ConsoleOutput& output) {
    auto borrowed = std::make_unique<BorrowedOutput>(output);
    switch (format) {
        case ReportFormat::Terse: return std::make_unique<TerseReport>(std::move(borrowed), ConsoleReportSettings{});
        case ReportFormat::Json: return std::make_unique<JsonReport>(std::move(borrowed));
        case ReportFormat::Pretty:
        case ReportFormat::Junit: break;
    }
    return std::make_unique<PrettyReport>(std::move(borrowed), ConsoleReportSettings{});
}

}  // namespace

IoResult list_tests(const RunOptions& options, const std::vector<TestEntry>& registry, ConsoleOutput& output) {
    const std::unique_ptr<ReportWriter> writer = listing_writer(options.format, output);
    std::unique_ptr<RunLog> log;
    if (options.logfile) {
        auto opened = open_run_log(*options.logfile);
        if (!opened) return std::unexpected(opened.error());
        log = std::move(*opened);
    }

    if (auto written = writer->report_discovery_start(); !written) return written;
    ListingCounts counts;
    for (const TestEntry& entry : select_tests(options, registry)) {
        const bool benchmark = is_benchmark(entry.body);
        const std::string_view kind_text = benchmark ? "benchmark" : "test";
        ++(benchmark ? counts.benchmarks : counts.tests);
        if (entry.desc.ignore) ++counts.ignored;
        if (auto written = writer->report_test_discovered(entry.desc, kind_text); !written) return written;
        if (log) {
            if (auto logged = log->log_listed(kind_text, entry.desc.name); !logged) return logged;
        }
    }
    return writer->report_discovery_finish(counts);
}

}  // namespace orrin
