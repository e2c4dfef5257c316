#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "../../runtime/utf8.h"

// The escapes of the JSON and JUnit reports, written piece by piece to a sink
// without allocating, for a report completed while the process is dying. They
// give the same text as json_escape, xml_attribute_text and xml_cdata.
//
// A source has `bool peek(std::size_t ahead, unsigned char& byte) const` and
// `void advance(std::size_t count)` (AppendOnlyBytes::Reader, TextSource); a
// sink has `text(std::string_view)`.

namespace orrin {

/// A string as a source.
class TextSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    bool peek(std::size_t ahead, unsigned char& byte) const {
        if (ahead >= text_.size()) return false;
        byte = static_cast<unsigned char>(text_[ahead]);
        return true;
    }
    void advance(std::size_t count) { text_.remove_prefix(count < text_.size() ? count : text_.size()); }

private:
    std::string_view text_;
};

namespace streaming_detail {

inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// The next character decoded as UTF-8 (each maximal invalid subpart one
/// U+FFFD): its bytes in `out` and their count, or 0 at the end.
template <class Source>
std::size_t next_character(Source& source, char (&out)[4]) {
    std::size_t available = 0;
    unsigned char byte = 0;
    while (available < 4 && source.peek(available, byte)) out[available++] = static_cast<char>(byte);
    if (available == 0) return 0;
    const Utf8Step step = decode_utf8(std::string_view(out, available), 0);
    source.advance(step.length);
    if (step.valid) return step.length;
    replacement.copy(out, 3);
    return 3;
}

/// Also replaces what XML 1.0 does not allow (control characters other than
/// tab, line feed and carriage return; U+FFFE, U+FFFF) by U+FFFD.
template <class Source>
std::size_t next_xml_character(Source& source, char (&out)[4]) {
    const std::size_t length = next_character(source, out);
    const auto first = static_cast<unsigned char>(out[0]);
    const bool control = length == 1 && first < 0x20 && first != '\t' && first != '\n' && first != '\r';
    const bool non_character = length == 3 && first == 0xEF && static_cast<unsigned char>(out[1]) == 0xBF &&
                               static_cast<unsigned char>(out[2]) >= 0xBE;
    if (!control && !non_character) return length;
    replacement.copy(out, 3);
    return 3;
}

}  // namespace streaming_detail

template <class Source, class Sink>
void stream_json_escaped(Source source, Sink& sink) {
    static constexpr char hex[] = "0123456789abcdef";
    char character[4];
    while (const std::size_t length = streaming_detail::next_character(source, character)) {
        if (length > 1) {
            sink.text(std::string_view(character, length));
            continue;
        }
        const auto byte = static_cast<unsigned char>(character[0]);
        switch (byte) {
            case '"': sink.text("\\\""); break;
            case '\\': sink.text("\\\\"); break;
            case '\b': sink.text("\\b"); break;
            case '\t': sink.text("\\t"); break;
            case '\n': sink.text("\\n"); break;
            case '\f': sink.text("\\f"); break;
            case '\r': sink.text("\\r"); break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    const char escaped[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                    sink.text(std::string_view(escaped, 6));
                } else {
                    sink.text(std::string_view(character, 1));
                }
        }
    }
}

template <class Source, class Sink>
void stream_xml_attribute_text(Source source, Sink& sink) {
    char character[4];
    while (const std::size_t length = streaming_detail::next_xml_character(source, character)) {
        if (length == 1) {
            switch (character[0]) {
                case '&': sink.text("&amp;"); continue;
                case '<': sink.text("&lt;"); continue;
                case '>': sink.text("&gt;"); continue;
                case '"': sink.text("&quot;"); continue;
                case '\n': sink.text("&#10;"); continue;
                case '\r': sink.text("&#13;"); continue;
                case '\t': sink.text("&#9;"); continue;
                default: break;
            }
        }
        sink.text(std::string_view(character, length));
    }
}

template <class Source, class Sink>
void stream_xml_cdata(Source source, Sink& sink) {
    // Sections are opened lazily, so that a section left empty between two
    // breaks is never written; the first and the last are always there.
    bool open = true;
    sink.text("<![CDATA[");
    auto inside = [&](std::string_view text) {
        if (!open) sink.text("<![CDATA[");
        open = true;
        sink.text(text);
    };
    auto section_break = [&](std::string_view between) {
        if (open) sink.text("]]>");
        open = false;
        sink.text(between);
    };
    char character[4];
    unsigned char next = 0, after = 0;
    for (;;) {
        unsigned char lead = 0;
        if (!source.peek(0, lead)) break;
        if (lead == ']' && source.peek(1, next) && next == ']' && source.peek(2, after) && after == '>') {
            source.advance(2);
            inside("]]");
            section_break("");
            continue;
        }
        if (lead == '<' && source.peek(1, next) && next == '?') {
            source.advance(1);
            inside("<");
            section_break("");
            continue;
        }
        const std::size_t length = streaming_detail::next_xml_character(source, character);
        if (length == 1 && character[0] == '\n') {
            section_break("&#xA;");
        } else if (length == 1 && character[0] == '\r') {
            section_break("&#xD;");
        } else {
            inside(std::string_view(character, length));
        }
    }
    if (!open) sink.text("<![CDATA[");
    sink.text("]]>");
}

}  // namespace orrin
