#pragma once

#include <optional>

namespace orrin {

/// The status most recently passed to exit(), quick_exit(), _exit() or
/// _Exit() by code linked into the executable, or nothing when none was seen.
/// The runtime's link options route those calls (GNU ld --wrap) through a
/// recorder that notes the status and goes on to the C library's own
/// function; calls made from inside shared libraries are not seen.
/// Async-signal-safe.
std::optional<int> requested_exit_status() noexcept;

/// What _exit() and _Exit() call before they end the process, as exit()
/// calls its atexit hooks: with the function's name, after its status is
/// recorded. A hook that returns lets the process end. The runtime's own
/// immediate exits (exit_immediately) do not pass through it.
using ImmediateExitHook = void (*)(const char* function) noexcept;
void set_immediate_exit_hook(ImmediateExitHook hook) noexcept;

}  // namespace orrin
