#pragma once

#include <cstdint>
#include <memory>

#include "console_writing.h"

namespace orrin {

/// One character per passing or ignored test, a progress marker after every 87
/// of them, and one line per failure. Execution times are never shown.
class TerseReport final : public ConsoleReport {
public:
    /// settings.time_limits is ignored.
    TerseReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings);

    IoResult report_test_start(const TestDescriptor& desc) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;
    /// After the summary line, a run of one ignored test with a reason names it.
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;

private:
    /// The "failures" section, even when only time limits were exceeded.
    IoResult write_failure_sections(const RunSummary& summary) override;
    IoResult write_short_result(std::string_view character, TerminalColour colour);
    IoResult write_failure_line(const TestDescriptor& desc);
    /// A flaky pass has a line of its own, as a failure does.
    IoResult write_flaky_line(const TestDescriptor& desc, const Passed& passed);
    IoResult write_bench_line(const TestDescriptor& desc, const Benchmarked& bench);
    IoResult write_progress_marker();

    std::uint64_t completed_count_ = 0;
    std::uint64_t line_column_ = 0;
};

}  // namespace orrin
