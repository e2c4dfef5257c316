#include "runner/reports/junit_report.h"

#include "runner/reports/report_text.h"
#include "runtime/utf8.h"

namespace orrin {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// Valid UTF-8 with every character that XML 1.0 does not allow replaced by U+FFFD.
std::string xml_characters(std::string_view text) {
    const std::string decoded = decode_utf8_lossy(text);
    std::string cleaned;
    cleaned.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(decoded[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            cleaned += replacement;
        } else if (byte == 0xEF && i + 2 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(decoded[i + 2]) == 0xBE ||
                    static_cast<unsigned char>(decoded[i + 2]) == 0xBF)) {
            // U+FFFE and U+FFFF
            cleaned += replacement;
            i += 2;
        } else {
            cleaned += decoded[i];
        }
    }
    return cleaned;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string attribute(std::string_view name, std::string_view value) {
    std::string text = " ";
    text += name;
    text += "=\"";
    text += xml_attribute_text(value);
    text += "\"";
    return text;
}

}  // namespace

std::pair<std::string_view, std::string_view> junit_class_and_name(std::string_view name, TestKind kind) {
    switch (kind) {
        case TestKind::Unit: {
            const std::size_t split = name.rfind("::");
            if (split == std::string_view::npos) return {"main", name};
            return {name.substr(0, split), name.substr(split + 2)};
        }
        case TestKind::Integration: return {"integration", name};
        case TestKind::Doc: {
            const std::size_t split = name.find(" - ");
            if (split == std::string_view::npos) return {"doc", name};
            return {trimmed(name.substr(0, split)), trimmed(name.substr(split + 3))};
        }
        case TestKind::Unknown: break;
    }
    return {"unknown", name};
}

std::pair<std::string, std::string> junit_class_and_name(const TestDescriptor& desc) {
    const auto [class_name, test_name] = junit_class_and_name(desc.name, desc.kind);
    return {std::string(class_name), std::string(test_name)};
}

std::string xml_attribute_text(std::string_view text) {
    const std::string cleaned = xml_characters(text);
    std::string escaped;
    escaped.reserve(cleaned.size());
    for (const char c : cleaned) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\n': escaped += "&#10;"; break;
            case '\r': escaped += "&#13;"; break;
            case '\t': escaped += "&#9;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string xml_cdata(std::string_view output) {
    std::string text = xml_characters(output);
    replace_all(text, "]]>", "]]]]><![CDATA[>");
    replace_all(text, "<?", "<]]><![CDATA[?");
    replace_all(text, "\n", "]]>&#xA;<![CDATA[");
    // A carriage return inside CDATA would be read back as a line feed and
    // would break the document's single line.
    replace_all(text, "\r", "]]>&#xD;<![CDATA[");
    replace_all(text, "<![CDATA[]]>", "");
    return "<![CDATA[" + text + "]]>";
}

JunitReport::JunitReport(std::unique_ptr<ConsoleOutput> output) : output_(std::move(output)) {}

IoResult JunitReport::report_run_start(std::uint64_t /*test_count*/, std::optional<std::uint64_t> /*shuffle_seed*/) {
    if (auto written = output_->write_text(R"(<?xml version="1.0" encoding="UTF-8"?>)"); !written) return written;
    return output_->flush();
}

IoResult JunitReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                    std::optional<Duration> exec_time, std::string_view captured_output,
                                    const RunSummary& /*summary*/) {
    results_.push_back({desc, outcome, exec_time.value_or(Duration::zero()), std::string(captured_output)});
    return {};
}

std::string junit_testcase(const TestDescriptor& desc, const TestOutcome& outcome, Duration exec_time,
                           std::string_view captured_output, bool show_output) {
    const auto [class_name, test_name] = junit_class_and_name(desc);
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        return "<testcase" + attribute("classname", "benchmark::" + class_name) + attribute("name", test_name) +
               attribute("time", shortest_decimal(bench->samples.median / 1e9)) + " />";
    }
    if (std::holds_alternative<Ignored>(outcome)) return {};

    const std::string start = "<testcase" + attribute("classname", class_name) + attribute("name", test_name) +
                              attribute("time", format_duration_shortest(exec_time));
    const std::string system_out = "<system-out>" + xml_cdata(captured_output) + "</system-out>";
    const bool has_output = !captured_output.empty();

    if (std::holds_alternative<Passed>(outcome)) {
        if (has_output && show_output) return start + ">" + system_out + "</testcase>";
        return start + "/>";
    }
    if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        return start + "><failure type=\"timeout\"/></testcase>";
    }
    std::string failure = "<failure type=\"assert\"/>";
    if (const auto* with_message = std::get_if<FailedWithMessage>(&outcome)) {
        failure = "<failure" + attribute("message", with_message->message) + attribute("type", "assert") + "/>";
    }
    return start + ">" + failure + (has_output ? system_out : "") + "</testcase>";
}

std::expected<bool, IoError> JunitReport::report_run_finish(const RunSummary& summary) {
    std::string document = "<testsuites><testsuite" + attribute("name", "test") + attribute("package", "test") +
                           attribute("id", "0") + attribute("errors", "0") +
                           attribute("failures", decimal(summary.failed)) + attribute("tests", decimal(summary.total)) +
                           attribute("skipped", decimal(summary.ignored)) + " >";
    for (const CollectedResult& result : results_) {
        document += junit_testcase(result.desc, result.outcome, result.exec_time, result.captured_output,
                                   summary.show_output);
    }
    document += "<system-out/><system-err/></testsuite></testsuites>\n";
    if (auto written = output_->write_text(document); !written) return std::unexpected(written.error());
    if (auto flushed = output_->flush(); !flushed) return std::unexpected(flushed.error());
    return summary.failed == 0;
}

}  // namespace orrin
