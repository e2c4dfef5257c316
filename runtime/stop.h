#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

namespace orrin {

/// Reports the stop through the process-wide stop reporter (to the calling
/// thread's capture target, or standard error), then throws it.
[[noreturn]] void raise_stop(std::string message,
                             std::source_location location = std::source_location::current());

/// raise_stop whose report shows `report` where the stop's message would be
/// (a check's report may say more than the message should-fail tests match).
[[noreturn]] void raise_stop_reported_as(std::string message, std::string_view report,
                                         std::source_location location);

/// Whether stop reports show what they say beyond their fixed text: the
/// source of a failed check's call, the type of an escaped exception and where
/// it was thrown (on unless turned off). A program whose reports are compared
/// byte for byte by other tools turns it off in its main() before test_main.
void show_report_details(bool shown);
bool report_details_shown();

/// The abandonment of a running test by a failed check. It unwinds the test's
/// thread and is caught at the test's boundary by the runner.
///
/// A stop thrown by raise_stop() counts as "being handled" on its thread until
/// its exception object is destroyed (when the catching handler ends, or the
/// last std::exception_ptr to it goes): a stop raised meanwhile on the same
/// thread, say by a destructor during unwinding, is reported with a full trace.
class Stop : public std::exception {
public:
    Stop(std::string message, std::source_location location);
    Stop(const Stop& other);
    Stop(Stop&& other) noexcept;
    Stop& operator=(const Stop& other);
    Stop& operator=(Stop&& other) noexcept;
    ~Stop() override;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const std::source_location& location() const { return location_; }
    /// True when its report was written as it was raised (raise_stop).
    bool reported() const { return reported_; }

private:
    friend void raise_stop(std::string message, std::source_location location);
    friend void raise_stop_reported_as(std::string message, std::string_view report, std::source_location location);
    struct Raised {};
    Stop(std::string message, std::source_location location, Raised);

    std::string message_;
    std::source_location location_;
    bool reported_ = false;
    // Non-zero in the one object that keeps its thread's "handling a stop" state.
    std::uint64_t handling_token_ = 0;
};

/// Writes the stop report of one stop:
///   "\nthread 'NAME' (TID) panicked at FILE:LINE:COLUMN:\nMESSAGE\n"
/// in one write when it fits in 512 bytes (piece by piece otherwise), then the
/// trace, or the note line once per process, as ORRIN_BACKTRACE decided at the
/// first report (unset or "0": note; "full": full trace; anything else: short
/// trace). Goes to the calling thread's capture target when it has one, else
/// to standard error, under stop_report_lock(). Write errors are ignored.
void report_stop(const std::string& message, const std::source_location& location);

/// Writes a stop-shaped report for an exception that reached a boundary without
/// having been reported: a Stop thrown without raise_stop() (at its location),
/// any other std::exception (its what() text, then " thrown: TYPE" on a line
/// of its own while report details are shown) or a value of another type
/// ("exception of type `T`") at "<unknown location>". While report details
/// are shown, either of the last two ends with the line "     at: FILE:LINE"
/// when where it was thrown is known (runtime/throw_records.h). Does nothing
/// for a reported Stop.
void report_escaped_exception(std::exception_ptr exception);

/// The process-wide lock held while a stop report is written. It is recursive,
/// so the fatal-stop hook may take it and keep it for the rest of the process's
/// life: the final report on the same thread is still written, other threads'
/// reports are held back.
std::recursive_mutex& stop_report_lock();

/// Called when a stop cannot unwind and the process is about to end (from the
/// terminate handler), before the stop report is written. The runner installs
/// its fatal-stop flush here for the duration of a run; nullptr removes it.
using FatalStopHook = void (*)();
void set_fatal_stop_hook(FatalStopHook hook);

/// Installs the terminate handler for stops that cannot unwind (an exception
/// leaving a noexcept function or a destructor during unwinding, or one with
/// no handler at all). The handler, on the first thread to get there:
///   1. calls the fatal-stop hook when one is set;
///   2. writes a report for the active exception unless it is a Stop already
///      reported when raised (see report_escaped_exception); without an active
///      exception, a report saying so;
///   3. ends the process at once with status 101 (no exit handlers).
/// Another thread reaching the handler meanwhile waits for the process to end;
/// a terminate inside the hook ends the process with 101 at once. Idempotent.
void install_stop_termination();

namespace detail {
/// Test seam: forgets the trace style decided from ORRIN_BACKTRACE and the
/// note-written flag, as at process start.
void reset_stop_report_state();
/// Test seam: the file descriptor that stop reports and returned-error reports
/// go to outside capture (standard error by default). Returns the previous one.
int set_report_fd(int fd);
int report_fd();
/// Test seam: called with each piece a stop report writes, before it is written
/// (nullptr: none). Shows how a report is split into writes.
using ReportWriteObserver = void (*)(std::string_view bytes);
void set_report_write_observer(ReportWriteObserver observer);
}  // namespace detail

}  // namespace orrin
