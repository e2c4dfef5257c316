/*
 * Holds the non-template half of debug rendering: the header's append picks a case by type and
 * calls these functions to produce the text. They take plain values, strings or untyped pointers,
 * so one compiled body serves many types.
 */
#include "checks/debug_rendering.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "checks/checks_throws.h"
#include "runtime/error_value.h"

namespace orrin {
namespace render_detail {
namespace {

template <class Float>
std::string shortest(Float value) {
    // NaN has no sign worth showing: every NaN compares unequal alike.
    if (std::isnan(value)) return "NaN";
    char digits[64];
    // Without a format, to_chars writes the shortest text that reads back.
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

// Call it only from within a catch handler, since it describes the exception being handled.
std::string unrenderable_placeholder() {
    return "<cannot be shown: its rendering threw " + check_detail::describe_current_exception() + ">";
}

std::string floating(double value) { return shortest(value); }
std::string floating(float value) { return shortest(value); }
std::string floating(long double value) { return shortest(value); }

std::string address(std::uintptr_t value) {
    // Room for "0x" and two hex digits per byte. to_chars writes no terminator, so the string is
    // built from the end pointer it returns.
    char digits[2 + 2 * sizeof value] = {'0', 'x'};
    return std::string(digits, std::to_chars(digits + 2, digits + sizeof digits, value, 16).ptr);
}

std::string enumeration(std::string type, std::string underlying) {
    return std::move(type) + "(" + underlying + ")";
}

std::string bytes_of(std::string type, const void* data, std::size_t size) {
    constexpr std::size_t shown_bytes = 16;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text = "<" + type + ", " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
    const auto* bytes = static_cast<const unsigned char*>(data);
    // At most 16 bytes are shown: a 20-byte object gives its size, 16 hex pairs and then " ..".
    for (std::size_t i = 0; i < size && i < shown_bytes; ++i) {
        text += i == 0 ? ": " : " ";
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0xf];
    }
    if (size > shown_bytes) text += " ..";
    text += '>';
    return text;
}

// `write` must match the type behind `value`, as it casts the pointer back.
std::string streamed(void (*write)(std::ostream&, const void*), const void* value) {
    std::ostringstream stream;
    write(stream, value);
    return std::move(stream).str();
}

void append_elided(std::string& out, std::optional<std::size_t> more) {
    out += ", ...";
    // The count is missing for single-pass ranges, where counting would consume the elements.
    if (more) out += " " + std::to_string(*more) + " more";
}

}  // namespace render_detail

std::string DebugRendering<ErrorValue>::operator()(const ErrorValue& error) const {
    return debug_quoted(error.debug_rendering());
}

}  // namespace orrin
