#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace orrin {

/// The abandonment of a running test by a failed check. It unwinds the test's
/// thread and is caught at the test's boundary by the runner.
class Stop : public std::exception {
public:
    Stop(std::string message, std::source_location location);

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const std::source_location& location() const { return location_; }

private:
    std::string message_;
    std::source_location location_;
};

/// Reports the stop through the process-wide stop reporter (to the calling
/// thread's capture target, or standard error), then throws it.
[[noreturn]] void raise_stop(std::string message,
                             std::source_location location = std::source_location::current());

/// Writes the stop report of one stop: header line, message, then trace or note.
void report_stop(const std::string& message, const std::source_location& location);

/// Called when a stop cannot unwind and the process is about to end (from the
/// terminate handler), before the stop report is written. The runner installs
/// its fatal-stop flush here for the duration of a run; nullptr removes it.
using FatalStopHook = void (*)();
void set_fatal_stop_hook(FatalStopHook hook);

/// Installs the terminate handler that turns an escaped Stop (or any exception)
/// into a stop report and exit status 101. Called once by the program entry.
void install_stop_termination();

}  // namespace orrin
