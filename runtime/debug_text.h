#pragma once

#include <string>
#include <string_view>

namespace orrin {

/// Debug-quoted text: in double quotes; '"' and '\\' escaped with a backslash;
/// tab, carriage return, line feed and NUL as \t \r \n \0; characters that are
/// not printable or only extend the preceding character as \u{hex}; bytes that
/// are not valid UTF-8 as \x{hex}; everything else unchanged.
std::string debug_quoted(std::string_view text);

/// The readable form of a mangled name, a type's or a function's; the name
/// itself when it does not demangle.
std::string demangled_type_name(const char* mangled);

}  // namespace orrin
