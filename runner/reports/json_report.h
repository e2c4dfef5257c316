#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "../records/report_writer.h"
#include "../records/run_progress.h"
#include "../terminal/console_output.h"

namespace orrin {

/// One JSON object per line for each event, each line handed to the output in
/// one write and flushed. Holds nothing but its output and the run's progress,
/// from which it ends a run ended abnormally: a "failed" event for every
/// culprit and every test still running, then the suite's "failed" event.
class JsonReport final : public ReportWriter, public ReportEnd {
public:
    explicit JsonReport(std::unique_ptr<ConsoleOutput> output);

    IoResult report_discovery_start() override;
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) override;
    IoResult report_discovery_finish(const ListingCounts& counts) override;
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    IoResult report_test_start(const TestDescriptor& desc) override;
    IoResult report_long_running(const TestDescriptor& desc) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;
    /// A "retry" event: the attempt, its output and message; the result follows.
    IoResult report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   std::uint32_t attempt, std::uint32_t attempts) override;
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;
    const ReportEnd* report_end() const override { return this; }

    /// Async-signal-safe; writes nothing unless the run is under way.
    void write_end(const RunEnd& end) const override;

private:
    IoResult write_line(const std::string& line);
    IoResult write_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                          std::string_view captured_output, const RunSummary& summary);

    std::unique_ptr<ConsoleOutput> output_;
    RunProgress progress_;
};

}  // namespace orrin
