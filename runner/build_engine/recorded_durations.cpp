#include "runner/build_engine/recorded_durations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "runner/build_engine/engine_files.h"
#include "runner/reports/junit_report.h"

namespace orrin {
namespace {

constexpr std::string_view setting_name = "ORRIN_TEST_DURATIONS";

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

Parsed record_testcase(const Tag& tag, std::size_t offset, RecordedDurations& recorded) {
    const std::optional<std::string_view> name = attribute(tag, "name");
    const std::optional<std::string_view> time = attribute(tag, "time");
    if (!name) return malformed(offset, "a testcase without a name");
    if (!time) return malformed(offset, "a testcase without a time");
    const std::optional<std::string> test_name = xml_text(*name);
    const std::optional<std::string> class_name = xml_text(attribute(tag, "classname").value_or(""));
    if (!test_name || !class_name) return malformed(offset, "an unknown character reference");
    const std::optional<Duration> duration = seconds(*time);
    if (!duration) return malformed(offset, "a testcase time `" + std::string(*time) + "` that is not a number of seconds");
    // A benchmark's time is one iteration's, not what its run cost; a time of
    // exactly 0 is a run that did not measure its tests.
    if (class_name->starts_with("benchmark::") || *duration == Duration{0}) return {};
    recorded.record_junit_case(*class_name, *test_name, *duration);
    return {};
}

Parsed read_junit(std::string_view text, RecordedDurations& recorded) {
    std::vector<std::string_view> open;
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
        } else {
            any_element = true;
            if (!tag->self_closing) open.push_back(tag->name);
            if (tag->name == "testcase") {
                if (Parsed kept = record_testcase(*tag, at, recorded); !kept) return kept;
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

Parsed read_json_stream(std::string_view text, RecordedDurations& recorded) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (skip_blanks(line, 0) != line.size()) {
            auto members = json_object(line);
            if (!members) return malformed(start, members.error());
            const JsonMember* type = member(*members, "type");
            const JsonMember* name = member(*members, "name");
            const JsonMember* exec_time = member(*members, "exec_time");
            if (type != nullptr && type->is_string && type->value == "test" && name != nullptr && name->is_string &&
                exec_time != nullptr) {
                const std::optional<Duration> duration = exec_time->is_string ? std::nullopt : seconds(exec_time->value);
                if (!duration) {
                    return malformed(start, "an exec_time `" + exec_time->value + "` that is not a number of seconds");
                }
                recorded.record_name(name->value, *duration);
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

std::expected<void, std::string> read_document_file(const std::string& path, RecordedDurations& recorded) {
    const std::expected<std::string, IoError> text = read_whole_file(path);
    if (!text) return std::unexpected(std::string(setting_name) + ": " + text.error().describe());
    if (auto read = read_durations_document(*text, recorded); !read) {
        return std::unexpected(std::string(setting_name) + ": " + path + ": " + read.error());
    }
    return {};
}

}  // namespace

void RecordedDurations::record_name(std::string name, Duration duration) {
    const auto [at, added] = by_name.try_emplace(std::move(name), duration);
    if (!added) at->second = std::max(at->second, duration);
}

void RecordedDurations::record_junit_case(std::string class_name, std::string test_name, Duration duration) {
    const auto [at, added] = by_junit_case.try_emplace({std::move(class_name), std::move(test_name)}, duration);
    if (!added) at->second = std::max(at->second, duration);
}

std::expected<void, std::string> read_durations_document(std::string_view text, RecordedDurations& recorded) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = skip_blanks(text, 0);
    Parsed parsed;
    // An empty document records nothing: a folder's first run can start from one.
    if (first == text.size()) return {};
    if (text[first] == '<') {
        parsed = read_junit(text, recorded);
    } else if (text[first] == '{') {
        parsed = read_json_stream(text, recorded);
    } else {
        parsed = malformed(first, "neither a JUnit document nor a JSON event stream");
    }
    if (!parsed) return std::unexpected("line " + std::to_string(line_number(text, parsed.error().offset)) + ": " + parsed.error().what);
    return {};
}

std::expected<RecordedDurations, std::string> read_recorded_durations(const std::string& path) {
    RecordedDurations recorded;
    const auto files = files_in_directory(path);
    if (!files) return std::unexpected(std::string(setting_name) + ": " + files.error().describe());
    if (!*files) {
        if (auto read = read_document_file(path, recorded); !read) return std::unexpected(std::move(read.error()));
        return recorded;
    }
    for (const std::string& name : **files) {
        if (!name.ends_with(".xml") && !name.ends_with(".json")) continue;
        if (auto read = read_document_file(path + "/" + name, recorded); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    return recorded;
}

std::vector<TestCost> recorded_costs(const RecordedDurations& recorded, std::span<const SelectedEntry> selected) {
    std::vector<TestCost> costs;
    costs.reserve(selected.size());
    std::pair<std::string, std::string> junit_key;
    for (const SelectedEntry& entry : selected) {
        const TestDescriptor& desc = entry.entry->desc;
        TestCost cost{desc.name, std::nullopt};
        if (const auto found = recorded.by_name.find(desc.name); found != recorded.by_name.end()) {
            cost.recorded = found->second;
        }
        if (!recorded.by_junit_case.empty()) {
            const auto [class_name, test_name] = junit_class_and_name(desc.name, desc.kind);
            junit_key.first.assign(class_name);
            junit_key.second.assign(test_name);
            if (const auto found = recorded.by_junit_case.find(junit_key); found != recorded.by_junit_case.end()) {
                cost.recorded = std::max(cost.recorded.value_or(Duration{0}), found->second);
            }
        }
        costs.push_back(cost);
    }
    return costs;
}

}  // namespace orrin
