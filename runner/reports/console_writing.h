#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../records/report_writer.h"
#include "../records/run_records.h"
#include "../records/time_limits.h"
#include "console_text.h"
#include "../terminal/console_output.h"
#include "../../runtime/io_error.h"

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

/// The two ways the console reports write: plain text, and coloured items that
/// come out plain when colour is off. Every write is flushed at once. Between
/// hold_flushes() and release_flushes() plain text is gathered and written
/// just before the next coloured item or at the release, so that the pieces of
/// one result line leave in one write.
class ConsoleWriter {
public:
    ConsoleWriter(std::unique_ptr<ConsoleOutput> output, bool use_colour);

    IoResult plain(std::string_view text);
    IoResult coloured(std::string_view text, TerminalColour colour);
    bool use_colour() const { return use_colour_; }

    void hold_flushes() { holding_ = true; }
    /// Flushes what was held; `written` is the outcome of the held writes,
    /// returned as it is when it failed.
    IoResult release_flushes(IoResult written);

private:
    IoResult write_held();

    std::unique_ptr<ConsoleOutput> output_;
    bool use_colour_;
    bool holding_ = false;
    std::string held_;
};

/// The captured outputs of `results` in arrival order, then their names sorted
/// byte-wise, each part under the title.
IoResult write_output_section(ConsoleWriter& writer, std::string_view title,
                              const std::vector<CapturedResult>& results);
/// "\ntest result: ok|FAILED. N passed; ...[; finished in T]\n\n".
IoResult write_summary_line(ConsoleWriter& writer, const RunSummary& summary);

/// What the pretty and terse reports share: the listed test lines, the run-start
/// line, the long-running notice and the run's end (the successes with
/// --show-output, the failure sections when a test failed, the summary line).
class ConsoleReport : public ReportWriter {
public:
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) override;
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    IoResult report_long_running(const TestDescriptor& desc) override;
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;

protected:
    ConsoleReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings);

    /// The sections a run with failures shows between the successes and the summary line.
    virtual IoResult write_failure_sections(const RunSummary& summary) = 0;

    ConsoleWriter writer_;
    ConsoleReportSettings settings_;
    /// The test count of the run start.
    std::uint64_t total_count_ = 0;
};

}  // namespace orrin
