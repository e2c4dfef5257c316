#pragma once

#include <string>
#include <string_view>

#include "escape_source.h"

// The escapes of the JUnit document. Every text is first made valid XML 1.0
// characters: invalid UTF-8 decoded with U+FFFD, and the characters XML 1.0
// does not allow (control characters other than tab, line feed and carriage
// return, and U+FFFE, U+FFFF) replaced by U+FFFD. They allocate nothing of
// their own.

namespace orrin {

/// Text for an attribute value: & < > " and line feed, carriage return and tab
/// written as references, so the document stays well-formed and on one line.
template <class Source, class Sink>
void write_xml_attribute_text(Source source, Sink& sink) {
    const auto plain = [](unsigned char byte) {
        return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && byte != '"';
    };
    char character[4];
    while (!source.at_end()) {
        if (escape_detail::copy_plain_run(source, sink, plain)) continue;
        const std::size_t length = escape_detail::next_xml_character(source, character);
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

/// Captured output as CDATA sections: "]]>" and "<?" split across sections,
/// each line feed (and carriage return) written as a character reference
/// between sections, no section left empty but when the output is, and the
/// whole enclosed in one more section.
template <class Source, class Sink>
void write_xml_cdata(Source source, Sink& sink) {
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
    struct OpeningSink {
        decltype(inside)& write;
        void text(std::string_view bytes) { write(bytes); }
    } plain_sink{inside};
    const auto plain = [](unsigned char byte) {
        return (byte >= 0x20 && byte < 0x80 && byte != ']' && byte != '<') || byte == '\t';
    };
    char character[4];
    unsigned char next = 0, after = 0;
    while (!source.at_end()) {
        if (escape_detail::copy_plain_run(source, plain_sink, plain)) continue;
        unsigned char lead = 0;
        source.peek(0, lead);
        if (lead == ']' && source.peek(1, next) && next == ']' && source.peek(2, after) && after == '>') {
            source.advance(2);
            inside("]]");
            section_break("");
            continue;
        }
        if (lead == '<' && escape_detail::opens_section_before_break(source)) {
            // The text's own "<![CDATA[" and the "]]>" that closes its section
            // at the break make an empty section, which goes like any other:
            // what is left is the break's reference, inside the open section.
            unsigned char line_break = 0;
            source.peek(escape_detail::section_start.size(), line_break);
            source.advance(escape_detail::section_start.size() + 1);
            if (!open) sink.text("<![CDATA[");
            sink.text(line_break == '\n' ? "&#xA;" : "&#xD;");
            open = false;
            continue;
        }
        if (lead == '<' && source.peek(1, next) && next == '?') {
            source.advance(1);
            inside("<");
            section_break("");
            continue;
        }
        const std::size_t length = escape_detail::next_xml_character(source, character);
        if (length == 1 && character[0] == '\n') {
            section_break("&#xA;");
        } else if (length == 1 && character[0] == '\r') {
            // A carriage return inside CDATA would be read back as a line feed
            // and would break the document's single line.
            section_break("&#xD;");
        } else {
            inside(std::string_view(character, length));
        }
    }
    if (!open) sink.text("<![CDATA[");
    sink.text("]]>");
}

/// The escape of write_xml_attribute_text as a string.
inline std::string xml_attribute_text(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    StringAppender sink(escaped);
    write_xml_attribute_text(TextSource(text), sink);
    return escaped;
}

/// The sections of write_xml_cdata as a string.
inline std::string xml_cdata(std::string_view output) {
    std::string cdata;
    cdata.reserve(output.size() + output.size() / 8 + 12);
    StringAppender sink(cdata);
    write_xml_cdata(TextSource(output), sink);
    return cdata;
}

}  // namespace orrin
