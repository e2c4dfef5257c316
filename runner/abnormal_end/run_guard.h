#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace orrin {

/// The value of ORRIN_TEST_HANG_TIMEOUT: seconds a test may run before the
/// hang watchdog ends the run. Absent: no watchdog. A value that is not a
/// positive integer (an optional "+", then digits, not 0; any bytes, UTF-8 or
/// not) is the message "ORRIN_TEST_HANG_TIMEOUT is `VALUE`, should be a
/// positive integer." for the runner's "error: " line.
std::expected<std::optional<std::chrono::seconds>, std::string> hang_timeout_setting(
    const std::optional<std::string>& setting);

/// Guards a run in progress against the faults that end the process: while it
/// is armed, a fatal signal (crash, abort, SIGTERM, SIGINT), a call of exit()
/// or quick_exit() (ending the process with 101 instead of the status passed)
/// and, with a hang timeout, a test running longer than it, each end the run
/// through end_run_in_progress: the culprit named on standard error with its
/// output so far, and the machine-readable report completed. The runner's own
/// exits leave the process after disarm(), or without exit handlers.
class RunGuard {
public:
    explicit RunGuard(std::optional<std::chrono::seconds> hang_timeout);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    /// Puts back the signal actions and stops the watchdog; idempotent.
    void disarm();

    class Watchdog;

private:
    bool armed_ = false;
    Watchdog* watchdog_ = nullptr;
};

/// The fatal-stop flush for the machine-readable formats: when a run is
/// armed and its report has an end to write, writes it with the calling
/// thread's test as the culprit and returns true (its output then travels
/// inside the report); otherwise returns false, after completing the
/// document of XML_OUTPUT_FILE when there is one.
bool end_run_for_fatal_stop();

}  // namespace orrin
