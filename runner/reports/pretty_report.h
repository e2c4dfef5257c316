#pragma once

#include <memory>

#include "console_writing.h"

namespace orrin {

/// One line per test: "test NAME ... " completed by the result word.
class PrettyReport final : public ConsoleReport {
public:
    PrettyReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings);

    IoResult report_discovery_finish(const ListingCounts& counts) override;
    IoResult report_test_start(const TestDescriptor& desc) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;

private:
    IoResult write_result_line(const TestDescriptor& desc, const TestOutcome& outcome,
                               std::optional<Duration> exec_time);
    /// "failures" when any, then "failures (time limit exceeded)" when any.
    IoResult write_failure_sections(const RunSummary& summary) override;
    IoResult write_result_word(const TestDescriptor& desc, const TestOutcome& outcome);
    IoResult write_time_suffix(const TestDescriptor& desc, Duration exec_time);
};

}  // namespace orrin
