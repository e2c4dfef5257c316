#pragma once

#include <memory>

#include "report_writer.h"

namespace orrin {

/// The base of a writer that wraps another: every event, and the report end,
/// goes on to the inner writer unless the derived class says otherwise, so
/// that an event added to ReportWriter reaches every wrapped writer.
class ForwardingReportWriter : public ReportWriter {
public:
    explicit ForwardingReportWriter(std::unique_ptr<ReportWriter> inner);

    IoResult report_discovery_start() override;
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) override;
    IoResult report_discovery_finish(const ListingCounts& counts) override;
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    IoResult report_test_start(const TestDescriptor& desc) override;
    IoResult report_long_running(const TestDescriptor& desc) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;
    IoResult report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   std::uint32_t attempt, std::uint32_t attempts) override;
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;
    const ReportEnd* report_end() const override;

protected:
    ReportWriter& inner() { return *inner_; }

private:
    std::unique_ptr<ReportWriter> inner_;
};

}  // namespace orrin
