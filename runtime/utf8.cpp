#include "runtime/utf8.h"

#include <utility>

namespace orrin {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

/// The length of the well-formed sequence starting at `lead`, or 0 when the
/// lead byte can start none.
std::size_t sequence_length(unsigned char lead) {
    if (in_range(lead, 0xC2, 0xDF)) return 2;
    if (in_range(lead, 0xE0, 0xEF)) return 3;
    if (in_range(lead, 0xF0, 0xF4)) return 4;
    return 0;
}

/// The range allowed for the byte after `lead`; the later bytes are always 80..BF.
// The narrow ranges exclude overlong forms (E0, F0), surrogates (ED) and code
// points above U+10FFFF (F4), so a sequence whose bytes are all in range is
// well formed.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

}  // namespace

Utf8Step decode_utf8(std::string_view text, std::size_t position) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    const std::size_t length = sequence_length(lead);
    if (length == 0) return {};

    // The lead keeps 5, 4 or 3 payload bits for a sequence of 2, 3 or 4 bytes.
    char32_t code_point = lead & (0x7F >> length);
    std::size_t taken = 1;
    while (taken < length && position + taken < text.size()) {
        const unsigned char next = byte(taken);
        const auto [low, high] =
            taken == 1 ? second_byte_range(lead) : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
        if (!in_range(next, low, high)) break;
        code_point = (code_point << 6) | (next & 0x3F);
        ++taken;
    }
    if (taken < length) return {0, taken, false};
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decode_utf8(bytes, i);
        if (step.valid) {
            text.append(bytes.substr(i, step.length));
        } else {
            text.append(replacement);
        }
        i += step.length;
    }
    return text;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace orrin
