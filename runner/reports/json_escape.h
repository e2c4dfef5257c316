#pragma once

#include <string>
#include <string_view>

#include "escape_source.h"

namespace orrin {

/// Writes a JSON text value's escape to `sink`: quote, backslash and the
/// control bytes 0x00-0x1F and 0x7F escaped; every other byte copied
/// unchanged. Input that is not valid UTF-8 is decoded with U+FFFD
/// replacements, so every line is valid JSON. Allocates nothing of its own.
template <class Source, class Sink>
void write_json_escaped(Source source, Sink& sink) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto plain = [](unsigned char byte) { return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\'; };
    char character[4];
    while (!source.at_end()) {
        if (escape_detail::copy_plain_run(source, sink, plain)) continue;
        const std::size_t length = escape_detail::next_character(source, character);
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

/// The escape of write_json_escaped as a string.
inline std::string json_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    StringAppender sink(escaped);
    write_json_escaped(TextSource(text), sink);
    return escaped;
}

}  // namespace orrin
