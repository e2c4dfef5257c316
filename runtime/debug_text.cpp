#include "runtime/debug_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <iterator>

#include "runtime/utf8.h"

namespace orrin {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters written as \u{...}: controls, format characters, line and
// paragraph separators, spaces other than U+0020, private use, and the
// common combining marks (characters that only extend the preceding one).
// A small table by design: it covers what shows up in test output, not every
// category of the character database. Sorted by first code point.
constexpr Range escaped_ranges[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},   {0x0483, 0x0489},
    {0x0591, 0x05BD},   {0x0600, 0x0605},   {0x0610, 0x061A},   {0x061C, 0x061C},   {0x064B, 0x065F},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},   {0x180E, 0x180E},   {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    {0xF0000, 0x10FFFF},
};

bool is_escaped(char32_t code_point) {
    const auto* range = std::upper_bound(std::begin(escaped_ranges), std::end(escaped_ranges), code_point,
                                         [](char32_t value, const Range& r) { return value < r.first; });
    if (range == std::begin(escaped_ranges)) return false;
    --range;
    return code_point <= range->last;
}

void append_hex_escape(std::string& text, const char* introducer, std::uint32_t value) {
    char digits[8];
    text += introducer;
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
    text += '}';
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text, i);
        if (!step.valid) {
            // Byte by byte: a maximal subpart shows every byte it holds.
            for (const char byte : text.substr(i, step.length)) {
                append_hex_escape(quoted, "\\x{", static_cast<unsigned char>(byte));
            }
        } else {
            switch (step.code_point) {
                case U'"': quoted += "\\\""; break;
                case U'\\': quoted += "\\\\"; break;
                case U'\t': quoted += "\\t"; break;
                case U'\r': quoted += "\\r"; break;
                case U'\n': quoted += "\\n"; break;
                case U'\0': quoted += "\\0"; break;
                default:
                    if (is_escaped(step.code_point)) {
                        append_hex_escape(quoted, "\\u{", step.code_point);
                    } else {
                        quoted += text.substr(i, step.length);
                    }
            }
        }
        i += step.length;
    }
    quoted += '"';
    return quoted;
}

std::string demangled_type_name(const char* mangled) {
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || readable == nullptr) return mangled;
    std::string name(readable);
    std::free(readable);
    return name;
}

}  // namespace orrin
