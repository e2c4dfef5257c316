#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "../../runtime/utf8.h"

// What the escapes of the JSON and JUnit reports read and write. They run on
// the normal path (into a string) and while the process is dying (from a
// capture buffer into a fixed buffer), so they allocate nothing themselves.
//
// A source has `bool at_end() const`, `std::string_view piece() const` (the
// contiguous bytes from the current one on), `bool peek(std::size_t ahead,
// unsigned char& byte) const` and `void advance(std::size_t count)`
// (AppendOnlyBytes::Reader, TextSource); a sink has `text(std::string_view)`
// (SignalSafeOutput, StringAppender).

namespace orrin {

/// A string as a source.
class TextSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    bool at_end() const { return text_.empty(); }
    std::string_view piece() const { return text_; }
    bool peek(std::size_t ahead, unsigned char& byte) const {
        if (ahead >= text_.size()) return false;
        byte = static_cast<unsigned char>(text_[ahead]);
        return true;
    }
    void advance(std::size_t count) { text_.remove_prefix(count < text_.size() ? count : text_.size()); }

private:
    std::string_view text_;
};

/// A string as a sink.
class StringAppender {
public:
    explicit StringAppender(std::string& target) : target_(target) {}
    void text(std::string_view bytes) { target_.append(bytes); }

private:
    std::string& target_;
};

namespace escape_detail {

inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

/// Writes the longest run at the source's front of bytes for which
/// `plain(byte)` holds, whole, and returns whether there was one. Most text is
/// such a run, and it costs a scan and a copy.
template <class Source, class Sink, class Plain>
bool copy_plain_run(Source& source, Sink& sink, Plain plain) {
    const std::string_view piece = source.piece();
    std::size_t length = 0;
    while (length < piece.size() && plain(static_cast<unsigned char>(piece[length]))) ++length;
    if (length == 0) return false;
    sink.text(piece.substr(0, length));
    source.advance(length);
    return true;
}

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

inline constexpr std::string_view section_start = "<![CDATA[";

/// Whether the source starts with "<![CDATA[" and a line feed or carriage return.
template <class Source>
bool opens_section_before_break(const Source& source) {
    unsigned char byte = 0;
    for (std::size_t i = 0; i < section_start.size(); ++i) {
        if (!source.peek(i, byte) || byte != static_cast<unsigned char>(section_start[i])) return false;
    }
    return source.peek(section_start.size(), byte) && (byte == '\n' || byte == '\r');
}

}  // namespace escape_detail
}  // namespace orrin
