#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "../records/report_writer.h"
#include "../terminal/console_output.h"

namespace orrin {

/// Escapes a JSON text value byte by byte: quote, backslash and the control
/// bytes 0x00-0x1F and 0x7F; every other byte is copied unchanged. Input that
/// is not valid UTF-8 is first decoded with U+FFFD replacements, so every line
/// is valid JSON.
std::string json_escape(std::string_view text);

/// One JSON object per line for each event, each line handed to the output in
/// one write and flushed. Holds nothing but its output.
class JsonReport final : public ReportWriter {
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
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;

private:
    IoResult write_line(const std::string& line);

    std::unique_ptr<ConsoleOutput> output_;
};

}  // namespace orrin
