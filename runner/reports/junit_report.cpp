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

/// Whether `text` is already what xml_characters() makes of it: ASCII
/// without the control characters that XML 1.0 does not allow.
bool is_plain_xml_ascii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')) return false;
    }
    return true;
}

/// The text of CDATA sections as if "]]>", "<?", line feed and carriage
/// return had been replaced one after another through the whole text, in one
/// pass: none of those replacements can form or break a match of another.
std::string split_cdata_sections(std::string_view text) {
    std::string split;
    split.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ']' && text.substr(i, 3) == "]]>") {
            split += "]]]]><![CDATA[>";
            i += 2;
        } else if (c == '<' && text.substr(i, 2) == "<?") {
            split += "<]]><![CDATA[?";
            i += 1;
        } else if (c == '\n') {
            split += "]]>&#xA;<![CDATA[";
        } else if (c == '\r') {
            // A carriage return inside CDATA would be read back as a line feed
            // and would break the document's single line.
            split += "]]>&#xD;<![CDATA[";
        } else {
            split += c;
        }
    }
    return split;
}

/// Appends `text` without its empty sections, taken left to right as a search
/// that resumes where the last one was removed would take them.
void append_without_empty_sections(std::string& target, std::string_view text) {
    constexpr std::string_view empty_section = "<![CDATA[]]>";
    std::size_t start = 0;
    for (std::size_t at = text.find(empty_section); at != std::string_view::npos;
         at = text.find(empty_section, start)) {
        target.append(text.substr(start, at - start));
        start = at + empty_section.size();
    }
    target.append(text.substr(start));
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
    std::string cleaned_storage;
    std::string_view cleaned = text;
    if (!is_plain_xml_ascii(text)) {
        cleaned_storage = xml_characters(text);
        cleaned = cleaned_storage;
    }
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

void append_xml_cdata(std::string& out, std::string_view output) {
    // Linear in the output, and with as few copies as can be: captured output
    // can be many megabytes. Plain ASCII output needs no decoding or cleaning.
    std::string cleaned;
    if (!is_plain_xml_ascii(output)) {
        cleaned = xml_characters(output);
        output = cleaned;
    }
    const std::string split = split_cdata_sections(output);
    cleaned = std::string();
    out.reserve(out.size() + split.size() + 12);
    out += "<![CDATA[";
    append_without_empty_sections(out, split);
    out += "]]>";
}

std::string xml_cdata(std::string_view output) {
    std::string cdata;
    append_xml_cdata(cdata, output);
    return cdata;
}

JunitReport::JunitReport(std::unique_ptr<ConsoleOutput> output) : output_(std::move(output)) {}

IoResult JunitReport::report_run_start(std::uint64_t /*test_count*/, std::optional<std::uint64_t> /*shuffle_seed*/) {
    if (auto written = output_->write_text(R"(<?xml version="1.0" encoding="UTF-8"?>)"); !written) return written;
    return output_->flush();
}

IoResult JunitReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                    std::optional<Duration> exec_time, std::string_view captured_output,
                                    const RunSummary& summary) {
    // Written out now, so that no result's output is kept beyond its own text.
    append_junit_testcase(testcases_, desc, outcome, exec_time.value_or(Duration::zero()), captured_output,
                          summary.show_output);
    return {};
}

void append_junit_testcase(std::string& out, const TestDescriptor& desc, const TestOutcome& outcome,
                           Duration exec_time, std::string_view captured_output, bool show_output) {
    const auto [class_name, test_name] = junit_class_and_name(desc);
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        out += "<testcase" + attribute("classname", "benchmark::" + class_name) + attribute("name", test_name) +
               attribute("time", shortest_decimal(bench->samples.median / 1e9)) + " />";
        return;
    }
    if (std::holds_alternative<Ignored>(outcome)) return;

    out += "<testcase" + attribute("classname", class_name) + attribute("name", test_name) +
           attribute("time", format_duration_shortest(exec_time));
    const bool has_output = !captured_output.empty();
    const auto append_system_out = [&] {
        out += "<system-out>";
        append_xml_cdata(out, captured_output);
        out += "</system-out>";
    };

    if (std::holds_alternative<Passed>(outcome)) {
        if (has_output && show_output) {
            out += ">";
            append_system_out();
            out += "</testcase>";
        } else {
            out += "/>";
        }
        return;
    }
    if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        out += "><failure type=\"timeout\"/></testcase>";
        return;
    }
    out += ">";
    if (const auto* with_message = std::get_if<FailedWithMessage>(&outcome)) {
        out += "<failure" + attribute("message", with_message->message) + attribute("type", "assert") + "/>";
    } else {
        out += "<failure type=\"assert\"/>";
    }
    if (has_output) append_system_out();
    out += "</testcase>";
}

std::string junit_testcase(const TestDescriptor& desc, const TestOutcome& outcome, Duration exec_time,
                           std::string_view captured_output, bool show_output) {
    std::string testcase;
    append_junit_testcase(testcase, desc, outcome, exec_time, captured_output, show_output);
    return testcase;
}

std::expected<bool, IoError> JunitReport::report_run_finish(const RunSummary& summary) {
    const std::string start = "<testsuites><testsuite" + attribute("name", "test") + attribute("package", "test") +
                              attribute("id", "0") + attribute("errors", "0") +
                              attribute("failures", decimal(summary.failed)) +
                              attribute("tests", decimal(summary.total)) +
                              attribute("skipped", decimal(summary.ignored)) + " >";
    // The testcases become the document in place: with large captured output
    // a second copy would double the memory.
    std::string document = std::move(testcases_);
    testcases_ = std::string();
    document.insert(0, start);
    document += "<system-out/><system-err/></testsuite></testsuites>\n";
    if (auto written = output_->write_text(document); !written) return std::unexpected(written.error());
    document = std::string();
    if (auto flushed = output_->flush(); !flushed) return std::unexpected(flushed.error());
    return summary.failed == 0;
}

}  // namespace orrin
