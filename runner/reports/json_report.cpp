#include "runner/reports/json_report.h"

#include <array>
#include <utility>

#include "runner/reports/report_text.h"
#include "runtime/utf8.h"

namespace orrin {
namespace {

/// The members of one event line, in order.
class JsonLine {
public:
    JsonLine& text(std::string_view key, std::string_view value) {
        return member(key, "\"" + json_escape(value) + "\"");
    }
    JsonLine& number(std::string_view key, std::uint64_t value) { return member(key, decimal(value)); }
    JsonLine& bare(std::string_view key, std::string value) { return member(key, std::move(value)); }
    JsonLine& truth(std::string_view key, bool value) { return member(key, value ? "true" : "false"); }

    std::string finish() const { return "{ " + members_ + " }\n"; }

private:
    JsonLine& member(std::string_view key, const std::string& value) {
        if (!members_.empty()) members_ += ", ";
        members_ += "\"";
        members_ += key;
        members_ += "\": ";
        members_ += value;
        return *this;
    }

    std::string members_;
};

}  // namespace

std::string json_escape(std::string_view text) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    const std::string decoded = decode_utf8_lossy(text);
    std::string escaped;
    escaped.reserve(decoded.size());
    for (const char c : decoded) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"': escaped += "\\\""; break;
            case '\\': escaped += "\\\\"; break;
            case '\b': escaped += "\\b"; break;
            case '\t': escaped += "\\t"; break;
            case '\n': escaped += "\\n"; break;
            case '\f': escaped += "\\f"; break;
            case '\r': escaped += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    escaped += "\\u00";
                    escaped += hex[byte >> 4];
                    escaped += hex[byte & 0xF];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

JsonReport::JsonReport(std::unique_ptr<ConsoleOutput> output) : output_(std::move(output)) {}

IoResult JsonReport::write_line(const std::string& line) {
    if (auto written = output_->write_text(line); !written) return written;
    return output_->flush();
}

IoResult JsonReport::report_discovery_start() {
    return write_line(JsonLine().text("type", "suite").text("event", "discovery").finish());
}

IoResult JsonReport::report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) {
    return write_line(JsonLine()
                          .text("type", kind_text)
                          .text("event", "discovered")
                          .text("name", desc.name)
                          .truth("ignore", desc.ignore)
                          .text("ignore_message", desc.ignore_message.value_or(""))
                          .text("source_path", desc.source_path)
                          .number("start_line", desc.start_line)
                          .number("start_col", desc.start_col)
                          .number("end_line", desc.end_line)
                          .number("end_col", desc.end_col)
                          .finish());
}

IoResult JsonReport::report_discovery_finish(const ListingCounts& counts) {
    return write_line(JsonLine()
                          .text("type", "suite")
                          .text("event", "completed")
                          .number("tests", counts.tests)
                          .number("benchmarks", counts.benchmarks)
                          .number("total", counts.tests + counts.benchmarks)
                          .number("ignored", counts.ignored)
                          .finish());
}

IoResult JsonReport::report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
    JsonLine line;
    line.text("type", "suite").text("event", "started").number("test_count", test_count);
    if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
    return write_line(line.finish());
}

IoResult JsonReport::report_test_start(const TestDescriptor& desc) {
    return write_line(JsonLine().text("type", "test").text("event", "started").text("name", desc.name).finish());
}

IoResult JsonReport::report_long_running(const TestDescriptor& desc) {
    return write_line(JsonLine().text("type", "test").text("event", "timeout").text("name", desc.name).finish());
}

IoResult JsonReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   const RunSummary& summary) {
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        JsonLine line;
        line.text("type", "bench")
            .text("name", desc.name)
            .bare("median", shortest_decimal(bench->samples.median))
            .bare("deviation", shortest_decimal(bench->samples.spread()));
        if (bench->mib_per_second != 0) line.number("mib_per_second", bench->mib_per_second);
        return write_line(line.finish());
    }

    const bool passed = std::holds_alternative<Passed>(outcome);
    std::string_view event = "failed";
    if (passed) event = "ok";
    if (std::holds_alternative<Ignored>(outcome)) event = "ignored";

    JsonLine line;
    line.text("type", "test").text("name", desc.name).text("event", event);
    if (exec_time) line.bare("exec_time", format_duration_shortest(*exec_time));
    if (!captured_output.empty() && (!passed || summary.show_output)) line.text("stdout", captured_output);
    if (const auto* failure = std::get_if<FailedWithMessage>(&outcome)) {
        line.text("message", failure->message);
    } else if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        line.text("reason", "time limit exceeded");
    } else if (std::holds_alternative<Ignored>(outcome) && desc.ignore_message) {
        line.text("message", *desc.ignore_message);
    }
    return write_line(line.finish());
}

std::expected<bool, IoError> JsonReport::report_run_finish(const RunSummary& summary) {
    JsonLine line;
    line.text("type", "suite")
        .text("event", summary.failed == 0 ? "ok" : "failed")
        .number("passed", summary.passed)
        .number("failed", summary.failed)
        .number("ignored", summary.ignored)
        .number("measured", summary.measured)
        .number("filtered_out", summary.filtered_out);
    if (summary.elapsed) line.bare("exec_time", format_duration_shortest(*summary.elapsed));
    if (auto written = write_line(line.finish()); !written) return std::unexpected(written.error());
    return summary.failed == 0;
}

}  // namespace orrin
