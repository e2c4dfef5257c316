#include "runtime/environment.h"

#include <cstdlib>

#include "runtime/utf8.h"

namespace orrin {

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace orrin
