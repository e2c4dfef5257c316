#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace orrin {

/// Debug-quoted text: in double quotes; '"' and '\\' escaped with a backslash;
/// tab, carriage return, line feed and NUL as \t \r \n \0; characters that are
/// not printable or only extend the preceding character as \u{hex}; bytes that
/// are not valid UTF-8 as \x{hex}; everything else unchanged.
std::string debug_quoted(std::string_view text);

/// The readable form of a mangled name, a type's or a function's; the name
/// itself when it does not demangle.
std::string demangled_type_name(const char* mangled);

/// The debug rendering of a checked value: integers in decimal, bools as
/// true/false, texts debug-quoted; other types through their own
/// `std::string debug_render(const T&)` found by argument-dependent lookup.
template <std::integral T>
std::string debug_render(T value) {
    if constexpr (std::same_as<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::same_as<T, char>) {
        return debug_quoted(std::string_view(&value, 1));
    } else {
        return std::to_string(value);
    }
}

inline std::string debug_render(std::string_view value) { return debug_quoted(value); }
inline std::string debug_render(const std::string& value) { return debug_quoted(value); }
inline std::string debug_render(const char* value) { return value == nullptr ? "nullptr" : debug_quoted(value); }

}  // namespace orrin
