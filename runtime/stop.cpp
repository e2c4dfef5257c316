/*
 * Raises stops as C++ exceptions and reports them, along with other exceptions that escape.
 * raise_stop() writes its report while the failing frames are still on the stack, then throws a
 * Stop marked as reported, so report_escaped_exception() stays silent if that stop escapes later.
 * Reports go to the thread's capture target when it has one, otherwise to a shared descriptor.
 * Process-wide atomics hold the style, destination and hooks, while a per-thread count of live
 * stops tells nested reports apart.
 */
#include "runtime/stop.h"
#include "runtime/stop_note.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/capture.h"
#include "runtime/current_exception.h"
#include "runtime/debug_text.h"
#include "runtime/environment.h"
#include "runtime/os.h"
#include "runtime/source_roots.h"
#include "runtime/stack_trace.h"
#include "runtime/thread.h"
#include "runtime/throw_records.h"

namespace orrin {

namespace {

enum class ReportStyle : int { Undecided, Off, Short, Full };

std::atomic<ReportStyle> decided_style{ReportStyle::Undecided};
std::atomic<bool> note_written{false};
std::atomic<int> report_destination{standard_error_fd};
std::atomic<FatalStopHook> fatal_stop_hook{nullptr};
std::atomic<detail::ReportWriteObserver> write_observer{nullptr};
std::atomic<bool> details_shown{true};

// Tokens start at 1, which leaves 0 to mean a Stop that counts for no thread.
std::atomic<std::uint64_t> next_thread_token{1};
thread_local const std::uint64_t this_thread_token = next_thread_token.fetch_add(1);
// Stops raised on this thread whose counted object is not yet destroyed there; above zero, a
// further report is nested.
thread_local unsigned stops_in_flight = 0;

constexpr std::size_t report_buffer_size = 512;
constexpr std::string_view unknown_location = "<unknown location>";
constexpr std::string_view note_line = "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";
constexpr std::string_view short_trace_note =
    "note: frames of the runtime and the runner are left out; run with `ORRIN_BACKTRACE=full` to see every frame\n";

// Reads the setting on first need and remembers the answer: unset or "0" is Off, "full" is Full,
// and other values such as "1" are Short.
ReportStyle process_style() {
    ReportStyle style = decided_style.load();
    if (style != ReportStyle::Undecided) return style;
    const std::optional<std::string> value = read_setting(process_environment(), "ORRIN_BACKTRACE");
    ReportStyle chosen = ReportStyle::Short;
    if (!value || *value == "0") {
        chosen = ReportStyle::Off;
    } else if (*value == "full") {
        chosen = ReportStyle::Full;
    }
    // When two threads decide at once, the first stored value wins.
    if (decided_style.compare_exchange_strong(style, chosen)) return chosen;
    // The failed exchange loaded the other thread's choice into `style`, so both threads report
    // the same way.
    return style;
}

template <class Number>
std::string decimal(Number value) {
    // Room for a 64-bit number in decimal, which takes at most 20 characters, sign included.
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string location_text(const std::source_location& location) {
    return std::string(path_from_source_root(location.file_name())) + ":" + decimal(location.line()) + ":" + decimal(location.column());
}

/// Writes to the calling thread's capture target, or to the report descriptor.
void emit(std::string_view bytes) {
    // The observer sees the bytes whether they are then captured or written to the descriptor.
    if (const detail::ReportWriteObserver observer = write_observer.load()) observer(bytes);
    if (const CaptureTarget target = capture_target()) {
        target->append(bytes);
    } else {
        (void)write_all_fd(report_destination.load(), bytes);
    }
}

// The trace is captured and resolved before the report lock is taken, so slow symbol lookups do
// not hold that lock.
void write_stop_report(std::string_view message, std::string_view location, bool nested) noexcept {
    try {
        // A nested report shows the full trace even when backtraces are off, and does not consult
        // the setting.
        const ReportStyle style = nested ? ReportStyle::Full : process_style();
        std::string trace;
        if (style == ReportStyle::Short || style == ReportStyle::Full) {
            trace = "stack backtrace:\n" +
                    StackTrace::capture().render(style == ReportStyle::Full ? TraceStyle::Full : TraceStyle::Short);
            if (style == ReportStyle::Short) trace += short_trace_note;
        }

        const std::string thread_id = decimal(current_os_thread_id());
        // These are views, so `thread_id` has to outlive the array. For thread "main" with id 42
        // the text starts "thread 'main' (42) panicked at " after a line break.
        const std::string_view pieces[] = {"\nthread '", current_thread_name(), "' (", thread_id,
                                           ") panicked at ", location, ":\n", message, "\n"};
        std::size_t length = 0;
        for (std::string_view piece : pieces) length += piece.size();

        std::lock_guard lock(stop_report_lock());
        // Up to 512 bytes go out in one emit(); a longer report goes piece by piece, held together
        // by the lock.
        if (length <= report_buffer_size) {
            char buffer[report_buffer_size];
            std::size_t used = 0;
            for (std::string_view piece : pieces) {
                piece.copy(buffer + used, piece.size());
                used += piece.size();
            }
            emit(std::string_view(buffer, used));
        } else {
            for (std::string_view piece : pieces) emit(piece);
        }
        if (style == ReportStyle::Off) {
            // exchange() returns the old value, so of several threads arriving here only one
            // writes the note.
            if (!note_written.exchange(true)) emit(note_line);
        } else {
            emit(trace);
        }
    } catch (...) {
        // A report that cannot be composed (out of memory) is dropped; the stop goes on.
    }
}

/// The line that says where an escaped exception was thrown, aligned with the
/// " thrown:" line above it: "     at: FILE:LINE" (the path shown as stop
/// locations show theirs); empty when the site is not known.
std::string throw_site_line(const std::exception_ptr& exception) {
    const std::optional<SourceLine> site = throw_site(exception);
    if (!site) return {};
    // The leading line break lets callers append the result directly, and an unknown site adds no
    // blank line.
    return "\n     at: " + std::string(path_from_source_root(site->file)) + ":" + decimal(site->line);
}

// Call it from inside a catch handler, as the type name is that of the exception being handled.
std::string foreign_exception_message() {
    std::string message = "exception of type `";
    message += current_exception_type_name().value_or("unknown");
    message += "`";
    return message;
}

std::mutex terminate_mutex;
thread_local bool in_terminate = false;

// Runs the hook, then reports, then exits with code 101. The mutex is never released, so a second
// thread cannot start another report or exit ahead of the first.
[[noreturn]] void on_terminate() noexcept {
    // Coming back on the same thread means the hook or the report itself ended in terminate;
    // locking again would wait on a mutex this thread holds.
    if (in_terminate) exit_immediately(101);
    in_terminate = true;
    // The first thread here ends the process; any other waits for that.
    terminate_mutex.lock();

    if (const FatalStopHook hook = fatal_stop_hook.load()) {
        try {
            hook();
        } catch (...) {
        }
    }
    if (const std::exception_ptr exception = std::current_exception()) {
        report_escaped_exception(exception);
    } else {
        write_stop_report("the process was ended without an active exception", unknown_location, false);
    }
    exit_immediately(101);
}

}  // namespace

Stop::Stop(std::string message, std::source_location location)
    : message_(std::move(message)), location_(location) {}

// For stops whose report is already written; the token records which thread's count was raised.
Stop::Stop(std::string message, std::source_location location, Raised)
    : message_(std::move(message)), location_(location), reported_(true), handling_token_(this_thread_token) {
    ++stops_in_flight;
}

// The copy does not take over the token, so destroying copies does not lower the count again for
// the same raise.
Stop::Stop(const Stop& other)
    : std::exception(other), message_(other.message_), location_(other.location_), reported_(other.reported_) {}

// The token moves along and leaves 0 behind, so one raise is matched by one countdown, whichever
// object ends up holding it.
Stop::Stop(Stop&& other) noexcept
    : std::exception(other),
      message_(std::move(other.message_)),
      location_(other.location_),
      reported_(other.reported_),
      handling_token_(std::exchange(other.handling_token_, 0)) {}

// The token stays as it was: the count follows the lifetime of the object that holds it, not the
// contents assigned to it.
Stop& Stop::operator=(const Stop& other) {
    message_ = other.message_;
    location_ = other.location_;
    reported_ = other.reported_;
    return *this;
}

// Both sides keep their own tokens here too, so each destructor still settles its own count.
Stop& Stop::operator=(Stop&& other) noexcept {
    message_ = std::move(other.message_);
    location_ = other.location_;
    reported_ = other.reported_;
    return *this;
}

// A stop raised and destroyed on one thread takes the count from 0 to 1 and back, so the next stop
// there is not nested.
Stop::~Stop() {
    // Destroyed on another thread (through an exception_ptr), the stop leaves
    // its own thread's state alone.
    if (handling_token_ != 0 && handling_token_ == this_thread_token && stops_in_flight > 0) --stops_in_flight;
}

// The report must come first: the throw unwinds the frames it shows, and `message` is moved away.
// Raising again while an earlier stop is alive on this thread, say from cleanup code, finds the
// count above zero and reports as nested.
void raise_stop(std::string message, std::source_location location) {
    write_stop_report(message, location_text(location), stops_in_flight > 0);
    throw Stop(std::move(message), location, Stop::Raised{});
}

// Prints `report` but throws a stop that carries `message`, so a catcher may see other text than
// the reader did.
void raise_stop_reported_as(std::string message, std::string_view report, std::source_location location) {
    write_stop_report(report, location_text(location), stops_in_flight > 0);
    throw Stop(std::move(message), location, Stop::Raised{});
}

void report_stop(const std::string& message, const std::source_location& location) {
    write_stop_report(message, location_text(location), stops_in_flight > 0);
}

// Rethrows the exception to find its type. Stop is itself a std::exception, so its handler has to
// come first. A null pointer is ignored.
void report_escaped_exception(std::exception_ptr exception) {
    if (!exception) return;
    try {
        std::rethrow_exception(exception);
    } catch (const Stop& stop) {
        if (!stop.reported()) report_stop(stop.message(), stop.location());
    } catch (const std::exception& error) {
        // Its what() text is the payload that should-fail expectations match;
        // the report shows the same text, as for a stop.
        if (!details_shown.load()) {
            write_stop_report(error.what(), unknown_location, stops_in_flight > 0);
        } else {
            // A std::runtime_error saying "bad input", thrown at a.cpp:7, reads "bad input", then
            // " thrown: std::runtime_error", then "     at: a.cpp:7".
            const std::string report = std::string(error.what()) + "\n thrown: " +
                                       current_exception_type_name().value_or("unknown") +
                                       throw_site_line(exception);
            write_stop_report(report, unknown_location, stops_in_flight > 0);
        }
    } catch (...) {
        // There is no what() text to show, so the type name appears even when details are hidden.
        std::string report = foreign_exception_message();
        if (details_shown.load()) report += throw_site_line(exception);
        write_stop_report(report, unknown_location, stops_in_flight > 0);
    }
}

void show_report_details(bool shown) { details_shown.store(shown); }

bool report_details_shown() { return details_shown.load(); }

// Recursive, so a thread that already holds it can still write a report of its own.
std::recursive_mutex& stop_report_lock() {
    static std::recursive_mutex lock;
    return lock;
}

void set_fatal_stop_hook(FatalStopHook hook) { fatal_stop_hook.store(hook); }

void install_stop_termination() { std::set_terminate(on_terminate); }

namespace detail {

// Makes the next report that needs the style read the setting again and allows the note once more;
// the destination, hook and observer stay.
void reset_stop_report_state() {
    decided_style.store(ReportStyle::Undecided);
    note_written.store(false);
}

// Returns the former descriptor, so the caller can put it back later.
int set_report_fd(int fd) { return report_destination.exchange(fd); }

int report_fd() { return report_destination.load(); }

void set_report_write_observer(ReportWriteObserver observer) { write_observer.store(observer); }

}  // namespace detail

}  // namespace orrin

namespace orrin {

bool stop_note_written() { return note_written.load(); }

// Sets the flag that write_stop_report() checks, so it leaves out its own note from then on.
void mark_stop_note_written() { note_written.store(true); }

}  // namespace orrin
