#pragma once

#include <memory>
#include <optional>

#include "../execution/report_writer.h"
#include "../options/time_limits.h"
#include "console_writing.h"
#include "report_text.h"

namespace orrin {

/// How a console report is set up for one run or listing.
struct ConsoleReportSettings {
    bool use_colour = false;
    NamePadding padding;
    /// More than one test runs at a time: a test line is written with its result.
    bool multithreaded = false;
    /// Present when execution times are shown (pretty only).
    std::optional<TimeLimits> time_limits;
};

/// One line per test: "test NAME ... " completed by the result word.
class PrettyReport final : public ReportWriter {
public:
    PrettyReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings);

    IoResult report_discovery_start() override;
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) override;
    IoResult report_discovery_finish(const ListingCounts& counts) override;
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    IoResult report_test_start(const TestDescriptor& desc) override;
    IoResult report_long_running(const TestDescriptor& desc) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;

private:
    IoResult write_result_word(const TestDescriptor& desc, const TestOutcome& outcome);
    IoResult write_time_suffix(const TestDescriptor& desc, Duration exec_time);

    ConsoleWriter writer_;
    ConsoleReportSettings settings_;
};

}  // namespace orrin
