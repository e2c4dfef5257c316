#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "terminal_description.h"

namespace orrin {

/// A parameter of a capability string: a number or a string.
using CapabilityValue = std::variant<std::int32_t, std::string>;

/// The static variables A-Z, which keep their values from one expansion to the next.
struct StaticVariables {
    std::array<CapabilityValue, 26> values{};
};

/// Expands the %-escapes of a parameterised string (terminfo(5), "Parameterized
/// Strings") with up to nine parameters; missing parameters are 0. Padding
/// requests are left in place.
std::expected<std::string, CapabilityError> expand_capability(
    std::string_view capability, std::span<const CapabilityValue> parameters, StaticVariables* static_variables = nullptr);

/// The same with numeric parameters only.
std::expected<std::string, CapabilityError> expand_capability(
    std::string_view capability, std::initializer_list<std::int32_t> parameters);

/// The text without its well-formed padding requests: "$<", digits with
/// at most one ".", then "*" and "/" in any order at most once each, then ">".
std::string remove_padding(std::string_view text);

}  // namespace orrin
