#include "runner/reports/report_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/files.h"

namespace orrin {
namespace {

/// What is wrong with a document, and where.
struct Malformed {
    std::size_t offset = 0;
    std::string what;
};

using Parsed = std::expected<void, Malformed>;

Parsed malformed(std::size_t offset, std::string what) { return std::unexpected(Malformed{offset, std::move(what)}); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

/// Seconds as both formats write them: a plain non-negative decimal number.
std::optional<Duration> seconds(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    // A century is more than any test takes; beyond it the nanoseconds would overflow.
    constexpr double most = 3.15e9;
    return Duration(static_cast<Duration::rep>(std::llround(std::min(value, most) * 1e9)));
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::optional<char32_t> hex_number(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > 0x10FFFF) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// The JUnit document (XML 1.0, https://www.w3.org/TR/xml/): only elements,
// attributes, character references, CDATA sections, comments and declarations.

/// An attribute value with its references replaced; nothing for an unknown reference.
std::optional<std::string> xml_text(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '&') {
            text += value[at];
            continue;
        }
        const std::size_t end = value.find(';', at);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view name = value.substr(at + 1, end - at - 1);
        if (name == "amp") text += '&';
        else if (name == "lt") text += '<';
        else if (name == "gt") text += '>';
        else if (name == "quot") text += '"';
        else if (name == "apos") text += '\'';
        else if (name.starts_with("#x")) {
            const std::optional<char32_t> code = hex_number(name.substr(2));
            if (!code) return std::nullopt;
            append_utf8(text, *code);
        } else if (name.starts_with('#')) {
            std::uint32_t code = 0;
            const auto [digits_end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), code);
            if (name.size() < 2 || error != std::errc() || digits_end != name.data() + name.size() || code > 0x10FFFF) {
                return std::nullopt;
            }
            append_utf8(text, code);
        } else {
            return std::nullopt;
        }
        at = end;
    }
    return text;
}

struct Attribute {
    std::string_view name;
    std::string_view raw_value;
};

struct Tag {
    std::string_view name;
    bool closing = false;       // </name>
    bool self_closing = false;  // <name/>
    std::vector<Attribute> attributes;
    std::size_t end = 0;  // just past '>'
};

std::expected<Tag, Malformed> read_tag(std::string_view text, std::size_t start) {
    Tag tag;
    std::size_t at = start + 1;
    if (at < text.size() && text[at] == '/') {
        tag.closing = true;
        ++at;
    }
    const std::size_t name_end = text.find_first_of(" \t\r\n/>", at);
    if (name_end == std::string_view::npos) return std::unexpected(Malformed{start, "an unterminated tag"});
    tag.name = text.substr(at, name_end - at);
    if (tag.name.empty()) return std::unexpected(Malformed{start, "a tag without a name"});
    at = name_end;
    while (true) {
        at = skip_blanks(text, at);
        if (at >= text.size()) return std::unexpected(Malformed{start, "an unterminated tag"});
        if (text[at] == '>') break;
        if (text.substr(at).starts_with("/>") && !tag.closing) {
            tag.self_closing = true;
            ++at;
            break;
        }
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) return std::unexpected(Malformed{at, "an attribute without a value"});
        const std::string_view name = text.substr(at, equals - at);
        const std::size_t quote_at = skip_blanks(text, equals + 1);
        if (name.empty() || name.find_first_of(" \t\r\n<>/\"'") != std::string_view::npos || quote_at >= text.size() ||
            (text[quote_at] != '"' && text[quote_at] != '\'')) {
            return std::unexpected(Malformed{at, "an attribute without a quoted value"});
        }
        const std::size_t closing_quote = text.find(text[quote_at], quote_at + 1);
        if (closing_quote == std::string_view::npos) return std::unexpected(Malformed{at, "an unterminated attribute value"});
        tag.attributes.push_back({name, text.substr(quote_at + 1, closing_quote - quote_at - 1)});
        at = closing_quote + 1;
    }
    tag.end = at + 1;
    return tag;
}

std::optional<std::string_view> attribute(const Tag& tag, std::string_view name) {
    for (const Attribute& found : tag.attributes) {
        if (found.name == name) return found.raw_value;
    }
    return std::nullopt;
}

/// The testcase a start tag opens, before its children say whether it failed.
std::expected<ReportedTest, Malformed> testcase_of(const Tag& tag, std::size_t offset) {
    const std::optional<std::string_view> name = attribute(tag, "name");
    const std::optional<std::string_view> time = attribute(tag, "time");
    if (!name) return std::unexpected(Malformed{offset, "a testcase without a name"});
    if (!time) return std::unexpected(Malformed{offset, "a testcase without a time"});
    std::optional<std::string> test_name = xml_text(*name);
    std::optional<std::string> class_name = xml_text(attribute(tag, "classname").value_or(""));
    if (!test_name || !class_name) return std::unexpected(Malformed{offset, "an unknown character reference"});
    const std::optional<Duration> duration = seconds(*time);
    if (!duration) {
        return std::unexpected(
            Malformed{offset, "a testcase time `" + std::string(*time) + "` that is not a number of seconds"});
    }
    ReportedTest test;
    test.from_junit = true;
    test.name = std::move(*test_name);
    test.class_name = std::move(*class_name);
    test.time = *duration;
    return test;
}

Parsed read_junit(std::string_view text, const ReportedTestSink& each) {
    std::vector<std::string_view> open;
    // The testcase open at the moment, reported when it closes.
    std::optional<ReportedTest> testcase;
    bool any_element = false;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        const auto skip_to = [&](std::string_view end, std::string_view what) -> Parsed {
            const std::size_t found = text.find(end, at);
            if (found == std::string_view::npos) return malformed(at, "an unterminated " + std::string(what));
            at = found + end.size();
            return {};
        };
        if (rest.starts_with("<![CDATA[")) {
            if (Parsed skipped = skip_to("]]>", "CDATA section"); !skipped) return skipped;
            continue;
        }
        if (rest.starts_with("<!--")) {
            if (Parsed skipped = skip_to("-->", "comment"); !skipped) return skipped;
            continue;
        }
        if (rest.starts_with("<?")) {
            if (Parsed skipped = skip_to("?>", "declaration"); !skipped) return skipped;
            continue;
        }
        std::expected<Tag, Malformed> tag = read_tag(text, at);
        if (!tag) return std::unexpected(std::move(tag.error()));
        if (tag->closing) {
            if (open.empty() || open.back() != tag->name) {
                return malformed(at, "a closing tag </" + std::string(tag->name) + "> that closes nothing open");
            }
            open.pop_back();
            if (tag->name == "testcase" && testcase) {
                each(std::move(*testcase));
                testcase.reset();
            }
        } else {
            any_element = true;
            if (!tag->self_closing) open.push_back(tag->name);
            if (tag->name == "testcase") {
                std::expected<ReportedTest, Malformed> opened = testcase_of(*tag, at);
                if (!opened) return std::unexpected(std::move(opened.error()));
                if (tag->self_closing) {
                    each(std::move(*opened));
                } else {
                    testcase = std::move(*opened);
                }
            } else if (testcase && (tag->name == "failure" || tag->name == "error")) {
                // A culprit of an abnormal end is a failure; a test still running then, an error.
                testcase->failed = true;
            }
        }
        at = tag->end;
    }
    if (!open.empty()) return malformed(text.size(), "an element <" + std::string(open.back()) + "> that is never closed");
    if (!any_element) return malformed(text.size(), "no element");
    return {};
}

// The JSON event stream (RFC 8259): one flat object per line.

struct JsonMember {
    std::string key;
    std::string value;  // a string's text, or a literal's
    bool is_string = false;
};

std::expected<std::string, std::string> json_string(std::string_view line, std::size_t& at) {
    std::string text;
    ++at;  // the opening quote
    while (at < line.size() && line[at] != '"') {
        if (line[at] != '\\') {
            text += line[at++];
            continue;
        }
        if (++at >= line.size()) break;
        const char escaped = line[at++];
        switch (escaped) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case '/': text += '/'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                const auto unit = [&]() -> std::optional<char32_t> {
                    if (at + 4 > line.size()) return std::nullopt;
                    const std::optional<char32_t> code = hex_number(line.substr(at, 4));
                    at += 4;
                    return code;
                };
                std::optional<char32_t> code = unit();
                if (!code) return std::unexpected("a bad \\u escape");
                if (*code >= 0xD800 && *code < 0xDC00 && line.substr(at).starts_with("\\u")) {
                    at += 2;
                    const std::optional<char32_t> low = unit();
                    if (!low || *low < 0xDC00 || *low >= 0xE000) return std::unexpected("a bad \\u escape");
                    code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(text, *code);
                break;
            }
            default: return std::unexpected("an unknown escape \\" + std::string(1, escaped));
        }
    }
    if (at >= line.size()) return std::unexpected("an unterminated string");
    ++at;  // the closing quote
    return text;
}

std::expected<std::vector<JsonMember>, std::string> json_object(std::string_view line) {
    std::vector<JsonMember> members;
    std::size_t at = skip_blanks(line, 0);
    if (at >= line.size() || line[at] != '{') return std::unexpected("not a JSON object");
    at = skip_blanks(line, at + 1);
    if (at < line.size() && line[at] == '}') {
        ++at;
    } else {
        while (true) {
            if (at >= line.size() || line[at] != '"') return std::unexpected("a member without a quoted name");
            JsonMember member;
            auto key = json_string(line, at);
            if (!key) return std::unexpected(key.error());
            member.key = std::move(*key);
            at = skip_blanks(line, at);
            if (at >= line.size() || line[at] != ':') return std::unexpected("a member without a value");
            at = skip_blanks(line, at + 1);
            if (at < line.size() && line[at] == '"') {
                auto value = json_string(line, at);
                if (!value) return std::unexpected(value.error());
                member.value = std::move(*value);
                member.is_string = true;
            } else {
                const std::size_t end = std::min(line.find_first_of(",} \t\r", at), line.size());
                member.value = std::string(line.substr(at, end - at));
                if (member.value.empty() || member.value.find_first_of("{}[]\"") != std::string::npos) {
                    return std::unexpected("a member value that is neither a string nor a number");
                }
                at = end;
            }
            members.push_back(std::move(member));
            at = skip_blanks(line, at);
            if (at < line.size() && line[at] == ',') {
                at = skip_blanks(line, at + 1);
                continue;
            }
            if (at < line.size() && line[at] == '}') {
                ++at;
                break;
            }
            return std::unexpected("an object that does not end with }");
        }
    }
    if (skip_blanks(line, at) != line.size()) return std::unexpected("text after the object");
    return members;
}

const JsonMember* member(const std::vector<JsonMember>& members, std::string_view key) {
    const auto found = std::find_if(members.begin(), members.end(), [&](const JsonMember& m) { return m.key == key; });
    return found == members.end() ? nullptr : &*found;
}

Parsed read_json_stream(std::string_view text, const ReportedTestSink& each) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (skip_blanks(line, 0) != line.size()) {
            auto members = json_object(line);
            if (!members) return malformed(start, members.error());
            const JsonMember* type = member(*members, "type");
            const JsonMember* name = member(*members, "name");
            const JsonMember* event = member(*members, "event");
            const JsonMember* exec_time = member(*members, "exec_time");
            const bool is_test = type != nullptr && type->is_string && type->value == "test" && name != nullptr &&
                                 name->is_string;
            // A test's result is the event that is neither its start nor its long-running notice.
            const bool is_result = event != nullptr && event->is_string && event->value != "started" &&
                                   event->value != "timeout";
            // A failed attempt that was run again is neither result nor time of the test.
            const bool is_retry = event != nullptr && event->is_string && event->value == "retry";
            if (is_test && !is_retry && (is_result || exec_time != nullptr)) {
                ReportedTest test;
                test.name = name->value;
                test.failed = event != nullptr && event->value == "failed";
                if (exec_time != nullptr) {
                    test.time = exec_time->is_string ? std::nullopt : seconds(exec_time->value);
                    if (!test.time) {
                        return malformed(start,
                                         "an exec_time `" + exec_time->value + "` that is not a number of seconds");
                    }
                }
                each(std::move(test));
            }
        }
        start = end + 1;
    }
    return {};
}

std::size_t line_number(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::expected<void, std::string> read_document_file(const std::string& path, std::string_view setting,
                                                   const ReportedTestSink& each) {
    const std::expected<std::string, IoError> text = read_whole_file(path);
    if (!text) return std::unexpected(std::string(setting) + ": " + text.error().describe());
    if (auto read = read_report_document(*text, each); !read) {
        return std::unexpected(std::string(setting) + ": " + path + ": " + read.error());
    }
    return {};
}

}  // namespace

std::expected<void, std::string> read_report_document(std::string_view text, const ReportedTestSink& each) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = skip_blanks(text, 0);
    Parsed parsed;
    // An empty document records nothing: a folder's first run can start from one.
    if (first == text.size()) return {};
    if (text[first] == '<') {
        parsed = read_junit(text, each);
    } else if (text[first] == '{') {
        parsed = read_json_stream(text, each);
    } else {
        parsed = malformed(first, "neither a JUnit document nor a JSON event stream");
    }
    if (!parsed) {
        return std::unexpected("line " + std::to_string(line_number(text, parsed.error().offset)) + ": " +
                               parsed.error().what);
    }
    return {};
}

std::expected<void, std::string> read_report_documents(const std::string& path, std::string_view setting,
                                                       const ReportedTestSink& each) {
    const auto files = files_in_directory(path);
    if (!files) return std::unexpected(std::string(setting) + ": " + files.error().describe());
    if (!*files) return read_document_file(path, setting, each);
    for (const std::string& name : **files) {
        if (!name.ends_with(".xml") && !name.ends_with(".json")) continue;
        if (auto read = read_document_file(path + "/" + name, setting, each); !read) return read;
    }
    return {};
}

}  // namespace orrin
