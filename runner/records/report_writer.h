#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "run_end.h"
#include "run_records.h"
#include "../../runtime/io_error.h"

namespace orrin {

/// The events of a listing and of a run, in firing order. The run loop and the
/// listing drive it from the runner thread only; every operation can fail with
/// an output error, which ends the run or listing at once. An event a format
/// ignores writes nothing: only the result and the run's end must be written.
class ReportWriter {
public:
    virtual ~ReportWriter() = default;

    virtual IoResult report_discovery_start() { return {}; }
    /// kind_text is "test" or "benchmark".
    virtual IoResult report_test_discovered(const TestDescriptor& /*desc*/, std::string_view /*kind_text*/) {
        return {};
    }
    virtual IoResult report_discovery_finish(const ListingCounts& /*counts*/) { return {}; }

    virtual IoResult report_run_start(std::uint64_t /*test_count*/, std::optional<std::uint64_t> /*shuffle_seed*/) {
        return {};
    }
    virtual IoResult report_test_start(const TestDescriptor& /*desc*/) { return {}; }
    virtual IoResult report_long_running(const TestDescriptor& /*desc*/) { return {}; }
    /// `summary` is the state before this result is counted.
    virtual IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   const RunSummary& summary) = 0;
    /// A failed attempt (from 1) of a test allowed `attempts` attempts, which
    /// is run again: its result comes later (report_result).
    virtual IoResult report_failed_attempt(const TestDescriptor& /*desc*/, const TestOutcome& /*outcome*/,
                                           std::optional<Duration> /*exec_time*/,
                                           std::string_view /*captured_output*/, std::uint32_t /*attempt*/,
                                           std::uint32_t /*attempts*/) {
        return {};
    }
    /// Returns the run's success flag: true exactly when summary.failed is 0.
    virtual std::expected<bool, IoError> report_run_finish(const RunSummary& summary) = 0;

    /// What completes this writer's report when the run ends abnormally; null
    /// for the formats that need no end (the console ones).
    virtual const ReportEnd* report_end() const { return nullptr; }
};

}  // namespace orrin
