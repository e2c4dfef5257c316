#pragma once

#include <expected>
#include <optional>
#include <string>

namespace orrin {

/// Where the tests of a run execute (ORRIN_TEST_ISOLATION).
enum class IsolationMode {
    /// Each test on a thread of the runner's process.
    Thread,
    /// On threads of a worker process, started again after a test brings it down.
    Restart,
    /// Each test in a process of its own.
    Process,
};

/// The value of ORRIN_TEST_ISOLATION: absent is Thread; anything but
/// "thread", "restart" or "process" is the message for the runner's
/// "error: " line.
std::expected<IsolationMode, std::string> isolation_mode_setting(const std::optional<std::string>& setting);

}  // namespace orrin
