#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orrin {

/// One step of UTF-8 decoding: a code point and the bytes it took, or, for an
/// invalid or truncated sequence, `valid` false and the length of its maximal
/// subpart (the longest prefix of a well-formed sequence, or else one byte).
/// Every byte after the first of a maximal subpart is a continuation byte.
struct Utf8Step {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};

/// Decodes the character that starts at `text[position]` (position < size).
/// Overlong forms, surrogates and values above U+10FFFF are invalid.
Utf8Step decode_utf8(std::string_view text, std::size_t position);

bool is_valid_utf8(std::string_view text);

/// The bytes decoded as UTF-8, each maximal subpart of an invalid sequence
/// replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

/// The longest prefix of `text` of at most `max_bytes` bytes that does not end
/// inside a multi-byte sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace orrin
