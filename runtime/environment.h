#pragma once

#include <optional>
#include <string>

namespace orrin {

/// The value of an environment variable, or nothing when it is unset or its
/// value is not valid UTF-8 (such a value counts as unset).
std::optional<std::string> environment_text(const char* name);

}  // namespace orrin
