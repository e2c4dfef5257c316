/*
 * Connects the lookup to the real process. An empty HOME counts as unset, and the password entry,
 * found by real user id, is read only when the home directory is asked for and HOME gives none.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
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
        // ERANGE means the buffer was too small. From 1024 bytes, ten doublings reach 1,048,576,
        // after which the error ends the loop.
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
    environment.variable = process_environment();
    // The lambda holds its own copy of the lookup because it outlives this local object.
    environment.home_directory = [variable = environment.variable]() -> std::optional<std::string> {
        std::optional<std::string> home = variable("HOME");
        if (home && !home->empty()) return home;
        return password_home();
    };
    return environment;
}

}  // namespace orrin
