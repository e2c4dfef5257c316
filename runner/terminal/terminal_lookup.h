#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_description.h"
#include "../../runtime/environment.h"

namespace orrin {

/// What the lookup reads from the process, replaceable in tests.
struct TerminalEnvironment {
    /// The environment variables (TERM, TERMINFO, TERMINFO_DIRS, MSYSCON).
    EnvironmentLookup variable;
    /// The user's home directory, or nothing when none is known.
    std::function<std::optional<std::string>()> home_directory;
};

/// The process's own environment and home directory (HOME, else the password entry).
TerminalEnvironment process_terminal_environment();

/// The directories searched, in order, from TERMINFO, TERMINFO_DIRS and the home directory.
std::vector<std::string> terminal_directories(const TerminalEnvironment& environment);

/// The description of the terminal named by TERM: the first file found in the
/// directory list decides; a file that cannot be read or parsed counts as not
/// found. A mintty console (MSYSCON) falls back to the built-in cygwin description.
std::optional<TerminalDescription> find_terminal_description(const TerminalEnvironment& environment);

}  // namespace orrin
