#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>


// How a failed check ends: an assertion (assert_*) stops the test; an
// expectation (expect_*) writes the same report and lets the test go on, and
// the test fails when its body ends.

namespace orrin {

enum class CheckMode {
    Stop,    // assert_*: the failure is a stop
    Record,  // expect_*: the failure is reported and recorded, the test goes on
};

/// The explanatory text and the position of a check, both optional at the call:
/// `assert_eq(a, b)`, `assert_eq(a, b, "chunk sizes")`.
struct CheckText {
    std::optional<std::string_view> explanation;
    std::source_location location;

    CheckText(std::source_location loc = std::source_location::current()) : location(loc) {}
    CheckText(const char* text, std::source_location loc = std::source_location::current())
        : explanation(text), location(loc) {}
    CheckText(std::string_view text, std::source_location loc = std::source_location::current())
        : explanation(text), location(loc) {}
    CheckText(const std::string& text, std::source_location loc = std::source_location::current())
        : explanation(text), location(loc) {}
};

/// The message of a failed comparison: "assertion `left OP right` failed",
/// an optional ": explanation", then the two debug renderings on their own lines.
std::string equality_check_message(std::string_view op, std::string_view left, std::string_view right,
                                   std::optional<std::string_view> explanation = std::nullopt);

/// A failed check with its message (the live contexts are added here):
/// a stop in Stop mode; in Record mode the stop report is written, located at
/// the check, and the failure is kept for the end of the test body. A thread
/// started with start_thread during a test body counts as the test's: its
/// failed checks (either mode) fail the test too. On any other thread that
/// runs no test body a Record failure has nobody to fail, so it stops as an
/// assertion would.
void fail_check(CheckMode mode, std::string message, const std::source_location& location);

/// A failed check that always stops.
[[noreturn]] void stop_check(std::string message, const std::source_location& location);

/// Fails the test body running on the calling thread with a failure already
/// reported (a stop that escaped a fixture's tear-down); nothing without one.
void record_check_failure(std::string message);

struct StartedThreadFailures;

/// Keeps the failed expectations of the test body that runs on the calling
/// thread while it lives (the result wrappers hold one around each body).
class ExpectationScope {
public:
    ExpectationScope();
    ~ExpectationScope();
    ExpectationScope(const ExpectationScope&) = delete;
    ExpectationScope& operator=(const ExpectationScope&) = delete;

    /// The first failed expectation's message, if one failed: the runner
    /// treats it as the message of a stop (should_fail matches it; the reports
    /// were written when the expectations failed).
    /// Failures of the threads the body started count after its own.
    std::optional<std::string> first_failure() const;

    void record(std::string message);

private:
    friend std::function<void()> carry_check_failures(std::function<void()> body);
    ExpectationScope* enclosing_;
    std::optional<std::string> first_failure_;
    /// Made when the body starts its first thread.
    std::shared_ptr<StartedThreadFailures> started_threads_;
};

/// Rewraps a started thread's body so that its failed checks fail the test
/// whose body (or started thread) starts it (see set_thread_body_wrapper).
std::function<void()> carry_check_failures(std::function<void()> body);

/// While one lives, assertions on the calling thread fail as expectations do:
/// reported, recorded, and the code goes on. Held around a fixture's
/// tear-down, a destructor, which cannot stop. (value_or_stop and checked
/// arithmetic have no value to go on with: they stop all the same.)
class AssertionsRecord {
public:
    AssertionsRecord();
    ~AssertionsRecord();
    AssertionsRecord(const AssertionsRecord&) = delete;
    AssertionsRecord& operator=(const AssertionsRecord&) = delete;

private:
    bool enclosing_;
};

}  // namespace orrin
