#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orrin {

/// Looks up one environment variable by name: its raw bytes, or nothing when
/// it is not set. Tests hand in a table instead of touching the process environment.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The lookup on the process environment (getenv).
EnvironmentLookup process_environment();

/// One setting as the program sees it: a value that is not valid UTF-8 counts as absent.
std::optional<std::string> read_setting(const EnvironmentLookup& environment, std::string_view name);

}  // namespace orrin
