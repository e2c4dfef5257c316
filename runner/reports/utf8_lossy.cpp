#include "runner/reports/utf8_lossy.h"

#include <cstddef>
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
// points above U+10FFFF (F4).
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

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(lead);
        if (length == 0) {
            text += replacement;
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i + taken]);
            const auto [low, high] = taken == 1 ? second_byte_range(lead) : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
            if (!in_range(byte, low, high)) break;
            ++taken;
        }
        if (taken == length) {
            text.append(bytes.substr(i, length));
        } else {
            text += replacement;
        }
        i += taken;
    }
    return text;
}

}  // namespace orrin
