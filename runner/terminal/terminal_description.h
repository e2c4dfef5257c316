#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orrin {

/// Why a compiled description could not be read or a capability string could
/// not be expanded.
struct CapabilityError {
    std::string message;
};

/// A terminal's capabilities by their standard (or user-defined) names.
/// Absent and cancelled capabilities are not listed.
struct TerminalDescription {
    std::vector<std::string> names;
    std::map<std::string, bool, std::less<>> booleans;
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    /// Raw bytes, padding and %-escapes still in place.
    std::map<std::string, std::string, std::less<>> strings;

    const std::string* string_capability(std::string_view name) const;
    const std::uint32_t* number_capability(std::string_view name) const;
};

/// Reads a compiled description in the legacy (16-bit numbers) or the
/// extended-number (32-bit numbers) format, with its user-defined block.
std::expected<TerminalDescription, CapabilityError> parse_terminal_description(std::string_view bytes);

/// The built-in description used when a mintty console has no description of its own.
TerminalDescription cygwin_description();

}  // namespace orrin
