#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "runner/terminal/terminal_lookup.h"

namespace orrin {
namespace {

std::optional<std::string> password_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    while (true) {
        passwd entry{};
        passwd* result = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || result == nullptr || result->pw_dir == nullptr || *result->pw_dir == '\0') return std::nullopt;
        return std::string(result->pw_dir);
    }
}

}  // namespace

TerminalEnvironment process_terminal_environment() {
    TerminalEnvironment environment;
    environment.variable = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    environment.home_directory = []() -> std::optional<std::string> {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return std::string(home);
        return password_home();
    };
    return environment;
}

}  // namespace orrin
