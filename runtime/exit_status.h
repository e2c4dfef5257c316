#pragma once

#include <optional>

namespace orrin {

/// The status most recently passed to exit() or quick_exit() by code linked
/// into the executable, or nothing when none was seen. The runtime's link
/// options route those calls (GNU ld --wrap) through a recorder that notes the
/// status and goes on to the C library's own function; calls made from inside
/// shared libraries are not seen, and _exit() never is. Async-signal-safe.
std::optional<int> requested_exit_status() noexcept;

}  // namespace orrin
