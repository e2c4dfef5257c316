#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../runtime/child_process.h"

// What a death check and the process it starts tell each other. The check
// names itself in an environment variable of the child: the test's full name
// and the number of the death check within the test's body. The child tells
// how it ended when the callable did not end it: a last line on its standard
// error and an exit status of its own.

namespace orrin::detail {

/// The variable naming the death check a child process runs.
inline constexpr std::string_view death_check_variable = "ORRIN_INTERNAL_DEATH_CHECK";
/// Variables the runner sets for processes it starts itself; a death check's
/// child gets none of its parent's (it must not act as a worker of a run).
inline constexpr std::string_view internal_variable_prefix = "ORRIN_INTERNAL_";

struct DeathCheckMarker {
    /// The death check's number among those the body reaches, from 1.
    std::size_t ordinal = 0;
    std::string test_name;
    friend bool operator==(const DeathCheckMarker&, const DeathCheckMarker&) = default;
};

/// "ORDINAL:TEST NAME".
std::string format_death_check_marker(const DeathCheckMarker& marker);
/// The marker, or nothing when the text is not one.
std::optional<DeathCheckMarker> parse_death_check_marker(std::string_view text);

/// The child's environment: the parent's without its internal variables, the
/// marker, and sanitizer options that let a fatal signal end the child as it
/// would end an uninstrumented one (no leak check of a process cut short).
std::vector<std::string> death_check_environment(const std::vector<std::string>& parent,
                                                 const DeathCheckMarker& marker);

/// The exit status of a child whose death check did not end it; with its last line.
inline constexpr int death_check_child_status = 117;

/// Why a child ended without the callable ending it.
enum class ChildReport {
    Returned,    // the callable returned
    Threw,       // the callable threw; detail: what
    NotReached,  // the body ended before the death check
    NoSuchTest,  // the marker names no test of the executable
};

/// The line a child writes last on standard error before it exits with
/// death_check_child_status (it starts on a line of its own).
std::string child_report_line(ChildReport report, std::string_view detail);

/// The callable did not end the process.
struct ReturnedNormally {};
struct Threw {
    std::string what;
};
/// The child never ran the callable.
struct NotReached {
    ChildReport why = ChildReport::NotReached;
};
using DeathCheckEnd = std::variant<ExitedWith, KilledBy, ReturnedNormally, Threw, NotReached>;

struct ReadChild {
    DeathCheckEnd end;
    /// The child's standard error without its report line.
    std::string err;
};

/// How the child's death check ended, from its end and standard error.
ReadChild read_child(const ChildEnd& end, std::string err);

}  // namespace orrin::detail
