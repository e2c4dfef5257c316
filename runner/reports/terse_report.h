#pragma once

#include <cstdint>
#include <memory>

#include "../execution/report_writer.h"
#include "console_writing.h"
#include "pretty_report.h"

namespace orrin {

/// One character per passing or ignored test, a progress marker after every 87
/// of them, and one line per failure. Execution times are never shown.
class TerseReport final : public ReportWriter {
public:
    /// settings.time_limits is ignored.
    TerseReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings);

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
    IoResult write_short_result(std::string_view character, TerminalColour colour);
    IoResult write_failure_line(const TestDescriptor& desc);
    IoResult write_bench_line(const TestDescriptor& desc, const Benchmarked& bench);
    IoResult write_progress_marker();

    ConsoleWriter writer_;
    ConsoleReportSettings settings_;
    std::uint64_t completed_count_ = 0;
    std::uint64_t line_column_ = 0;
    std::uint64_t total_count_ = 0;
};

}  // namespace orrin
