/*
 * Raises real stops and compares the report text, byte for byte where possible, with text rebuilt
 * from the same thread and source location. Most tests go through stop_here(), which raises and
 * catches a stop and returns its location, and header(), which turns that location into the
 * expected report. The trace style and the once-only note are state of the whole process, so the
 * tests reset them between cases or rely on their being kept. Stops that cannot unwind end the
 * process, so those tests run in a child process and check its exit status and standard error.
 */
#include "runtime/stop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/capture.h"
#include "runtime/os.h"
#include "runtime/runtime_test_support.h"
#include "runtime/thread.h"

namespace orrin {
namespace {

using testing::FakeReportDestination;
using testing::FreshRuntimeDecisions;
using testing::ScopedEnv;

// Ends with its newline, so a whole expected report is header() followed by this text.
constexpr std::string_view note =
    "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";

// Reads the name and id of the thread that calls it, so it matches a report only when called on
// the thread that raised the stop. What follows the message, a note or a trace, is left to the
// caller.
std::string header(const std::string& message, const std::source_location& location) {
    return "\nthread '" + current_thread_name() + "' (" + std::to_string(current_os_thread_id()) + ") panicked at " +
           location.file_name() + ":" + std::to_string(location.line()) + ":" + std::to_string(location.column()) +
           ":\n" + message + "\n";
}

/// Raises a stop, catches it and returns its location.
std::source_location stop_here(const std::string& message,
                               std::source_location location = std::source_location::current()) {
    try {
        // The location is handed on explicitly: left to its default, it would name this line
        // instead of the one that called stop_here().
        raise_stop(message, location);
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.message(), message);
        EXPECT_TRUE(stop.reported());
    }
    // The handler has ended and the Stop is destroyed by now, so the next stop on this thread is
    // not taken for a nested one.
    return location;
}

// Members are built in the order declared, so ORRIN_BACKTRACE is already unset when the other two
// are set up, and they are undone in reverse.
class StopReportTest : public ::testing::Test {
protected:
    ScopedEnv backtrace_{"ORRIN_BACKTRACE", std::nullopt};
    FreshRuntimeDecisions fresh_;
    FakeReportDestination destination_;
};

TEST_F(StopReportTest, HeaderNamesThreadIdAndLocation) {
    const std::source_location location = stop_here("assertion failed");
    EXPECT_EQ(destination_.contents(), header("assertion failed", location) + std::string(note));
    // file_name() is the path as the compiler was given it, so this depends on building from the
    // source root.
    EXPECT_EQ(std::string(location.file_name()), "runtime/stop_test.cpp");
}

TEST_F(StopReportTest, NoteIsWrittenOnceOverTwoStops) {
    const std::source_location first = stop_here("one");
    const std::source_location second = stop_here("two");
    EXPECT_EQ(destination_.contents(), header("one", first) + std::string(note) + header("two", second));
}

TEST_F(StopReportTest, StyleFollowsTheBacktraceVariable) {
    // The three flags say what the report must contain. runtime_frames tells a full trace from a
    // short one and is looked at only in rows that expect a trace.
    struct Row {
        const char* name;
        std::optional<std::string> value;
        bool note;
        bool trace;
        bool runtime_frames;
    };
    const Row rows[] = {
        {"unset", std::nullopt, true, false, false},
        {"0", "0", true, false, false},
        {"1", "1", false, true, false},
        {"any other text", "yes", false, true, false},
        {"full", "full", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv env("ORRIN_BACKTRACE", row.value);
        // The style is kept from the first report on, so without this reset every row would be
        // judged by the style of an earlier one.
        detail::reset_stop_report_state();
        FakeReportDestination destination;
        const std::source_location location = stop_here("m");
        // A second stop gives the note a chance to appear twice.
        stop_here("again");
        const std::string text = destination.contents();
        const std::string head = header("m", location);
        ASSERT_EQ(text.substr(0, head.size()), head);
        EXPECT_EQ(text.find(note) != std::string::npos, row.note) << text;
        // Holds when the note is absent (both searches give npos) and when it appears once; a
        // second copy would make the two positions differ.
        EXPECT_EQ(text.find(note) == text.rfind(note), true) << text;
        EXPECT_EQ(text.find("stack backtrace:\n") != std::string::npos, row.trace) << text;
        if (row.trace) {
            EXPECT_NE(text.find("StopReportTest_StyleFollowsTheBacktraceVariable_Test::TestBody"), std::string::npos)
                << text;
            EXPECT_EQ(text.find("orrin::raise_stop") != std::string::npos, row.runtime_frames) << text;
        }
    }
}

TEST_F(StopReportTest, StyleIsDecidedAtTheFirstStop) {
    stop_here("first");
    // Set after the first report and without a reset, so the second report must still follow the
    // unset variable.
    ScopedEnv env("ORRIN_BACKTRACE", "full");
    stop_here("second");
    EXPECT_EQ(destination_.contents().find("stack backtrace:"), std::string::npos);
}

TEST_F(StopReportTest, CapturedReportGoesToTheTargetOnly) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    const std::source_location location = stop_here("captured");
    // Capture ends before the checks, and the thread is left without a target for the tests that
    // run after this one.
    set_capture_target(nullptr);
    EXPECT_EQ(buffer->contents(), header("captured", location) + std::string(note));
    EXPECT_EQ(destination_.contents(), "");
}

// The observer is a plain function pointer, so its lambda cannot capture; it reaches the test's
// local vector through this pointer.
std::vector<std::string>* observed_writes = nullptr;

TEST_F(StopReportTest, ReportUpTo512BytesIsOneWrite) {
    std::vector<std::string> writes;
    observed_writes = &writes;
    detail::set_report_write_observer([](std::string_view bytes) { observed_writes->emplace_back(bytes); });

    const std::source_location location = std::source_location::current();
    // The length of a header with an empty message. Were it 90, a message of 422 bytes would give
    // a report of exactly 512 and one of 423 a report of 513. The same location is used
    // throughout, since other line or column digits would change the length.
    const std::size_t fixed = header("", location).size();
    for (const std::size_t total : {std::size_t{512}, std::size_t{513}}) {
        SCOPED_TRACE(total);
        writes.clear();
        const std::string message(total - fixed, 'x');
        stop_here(message, location);
        const std::string expected = header(message, location);
        ASSERT_EQ(expected.size(), total);
        ASSERT_FALSE(writes.empty());
        if (total <= 512) {
            // Only the first write is compared, because the note comes after it as a write of its
            // own.
            EXPECT_EQ(writes.front(), expected);
        } else {
            EXPECT_GT(writes.size(), 2u);
            std::string joined;
            for (const std::string& piece : writes) joined += piece;
            EXPECT_EQ(joined.substr(0, expected.size()), expected);
        }
    }
    detail::set_report_write_observer(nullptr);
    observed_writes = nullptr;
}

/// Raises a stop of its own when destroyed while a stop unwinds through it.
struct StopsDuringUnwinding {
    ~StopsDuringUnwinding() {
        // The inner stop must be caught in here: an exception leaving a destructor during
        // unwinding would end the process.
        try {
            raise_stop("inner");
        } catch (const Stop&) {
        }
    }
};

TEST_F(StopReportTest, StopWhileAnotherIsHandledUsesFullTrace) {
    try {
        // Destroyed while "outer" unwinds, so "inner" is raised while the first Stop object still
        // exists.
        StopsDuringUnwinding guard;
        raise_stop("outer");
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.message(), "outer");
    }
    const std::string text = destination_.contents();
    const std::size_t inner_report = text.find("\ninner\n");
    ASSERT_NE(inner_report, std::string::npos) << text;
    // The search starts at the inner report, so a trace belonging to "outer" could not satisfy it.
    // With the variable unset, only nesting can bring a trace here.
    EXPECT_NE(text.find("stack backtrace:", inner_report), std::string::npos) << text;
    EXPECT_NE(text.find("orrin::raise_stop", inner_report), std::string::npos) << text;
    EXPECT_LT(text.find("\nouter\n"), inner_report) << "outer is reported first";

    // Once the first stop has been caught, a new stop is no longer nested.
    FakeReportDestination later;
    stop_here("later");
    EXPECT_EQ(later.contents().find("stack backtrace:"), std::string::npos) << later.contents();
}

TEST_F(StopReportTest, EscapedExceptionsGetStopShapedReports) {
    const std::string prefix =
        "\nthread '" + current_thread_name() + "' (" + std::to_string(current_os_thread_id()) + ") panicked at ";
    // A null exception marks the row whose stop is raised inside the loop, since raising it writes
    // a report at once.
    struct Row {
        const char* name;
        std::exception_ptr exception;
        std::string expected;
    };
    const std::source_location here = std::source_location::current();
    const Row rows[] = {
        {"std::exception", std::make_exception_ptr(std::runtime_error("boom")),
         prefix + "<unknown location>:\nboom\n thrown: std::runtime_error\n"},
        {"not a std::exception", std::make_exception_ptr(42), prefix + "<unknown location>:\nexception of type `int`\n"},
        {"stop thrown without raise_stop", std::make_exception_ptr(Stop("plain", here)), header("plain", here)},
        {"stop already reported", nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeReportDestination destination;
        // Makes the note due again, as each row's expected text ends with it.
        detail::reset_stop_report_state();
        std::exception_ptr exception = row.exception;
        if (!exception) {
            try {
                raise_stop("reported");
            } catch (...) {
                exception = std::current_exception();
            }
            // Takes over after the stop has been raised, so its first report is not counted and
            // only a second one would show up.
            FakeReportDestination after_raise;
            report_escaped_exception(exception);
            EXPECT_EQ(after_raise.contents(), "");
            continue;
        }
        report_escaped_exception(exception);
        EXPECT_EQ(destination.contents(), row.expected + std::string(note));
    }
}

/// An exception thrown (not made) here, with the line of its throw.
struct ThrownHere {
    std::exception_ptr exception;
    int line = 0;
};

// Throws a T by value, so the report can name that exact type, and keeps the exception alive past
// the handler through its exception_ptr.
template <class T>
ThrownHere thrown_here(T value) {
    ThrownHere thrown;
    try {
        // The throw shares a line with __LINE__ so that the recorded number is the one the report
        // should show; splitting them would put it off by one.
        thrown.line = __LINE__; throw value;
    } catch (...) {
        thrown.exception = std::current_exception();
    }
    return thrown;
}

TEST_F(StopReportTest, EscapedExceptionsShowWhereTheyWereThrownWithTheOtherDetails) {
    const std::string prefix = "\nthread '" + current_thread_name() + "' (" + std::to_string(current_os_thread_id()) +
                               ") panicked at <unknown location>:\n";
    struct Row {
        const char* name;
        ThrownHere thrown;
        std::string message;
        std::string details;
    };
    const Row rows[] = {
        {"std::exception", thrown_here(std::runtime_error("boom")), "boom", "\n thrown: std::runtime_error"},
        {"not a std::exception", thrown_here(42), "exception of type `int`", ""},
    };
    for (const Row& row : rows) {
        // The same exception is reported both ways: turning details off must remove the type line
        // and the "at:" line but leave the message and the note.
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (shown ? ", details shown" : ", details off"));
            FakeReportDestination destination;
            detail::reset_stop_report_state();
            show_report_details(shown);
            report_escaped_exception(row.thrown.exception);
            // The setting belongs to the whole process, so it is put back before anything else
            // reports.
            show_report_details(true);
            const std::string text = destination.contents();
            if (!shown) {
                EXPECT_EQ(text, prefix + row.message + "\n" + std::string(note));
                continue;
            }
            // The text between start and end is left open, so a directory in front of the file's
            // path is accepted.
            const std::string start = prefix + row.message + row.details + "\n     at: ";
            const std::string end = "runtime/stop_test.cpp:" + std::to_string(row.thrown.line) + "\n" + std::string(note);
            EXPECT_TRUE(text.starts_with(start) && text.ends_with(end)) << text;
        }
    }
}

// The terminate path ends the process, so it runs in death tests.
class StopTerminationDeathTest : public ::testing::Test {
protected:
    // In this style the child runs the test program afresh up to the death statement, instead of
    // carrying on from a bare fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void hook_flushes_capture() {
    if (const CaptureTarget target = capture_target()) {
        // The target is removed before writing, so whatever is reported after the hook no longer
        // goes into a buffer that has already been flushed; the local copy still gives access to
        // its contents.
        set_capture_target(nullptr);
        (void)write_all_fd(standard_error_fd, "[flushed]" + target->contents() + "[/flushed]");
    }
}

TEST_F(StopTerminationDeathTest, StopThatCannotUnwindRunsHookThenExits101) {
    // The stop is reported into the capture buffer when raised, then meets the noexcept lambda and
    // terminates. The hook writes out the buffer, and since the pattern ends at "[/flushed]", a
    // second report of the same stop would fail the match.
    EXPECT_EXIT(
        {
            install_stop_termination();
            set_fatal_stop_hook(hook_flushes_capture);
            set_capture_target(std::make_shared<CaptureBuffer>());
            print("test output\n");
            [&]() noexcept { raise_stop("fatal stop"); }();
        },
        ::testing::ExitedWithCode(101), "^\\[flushed\\]test output\n\nthread '.*' \\([0-9]+\\) panicked at .*:\nfatal stop\n.*\\[/flushed\\]$");
}

// Kept out of line, so the exception starts in a frame of its own and has to leave it to reach the
// noexcept lambda.
[[noreturn]] __attribute__((noinline)) void throw_logic_error() { throw std::logic_error("broken"); }

TEST_F(StopTerminationDeathTest, ForeignExceptionThatCannotUnwindIsReported) {
    // Nothing reported this exception when it was thrown, so the terminate handler has to write
    // its what() text. No hook or capture target is set here, and the report goes straight to
    // standard error.
    EXPECT_EXIT(
        {
            install_stop_termination();
            [&]() noexcept { throw_logic_error(); }();
        },
        ::testing::ExitedWithCode(101), "panicked at <unknown location>:\nbroken\n");
}

TEST_F(StopTerminationDeathTest, TerminateWithoutExceptionIsReported) {
    // Calls std::terminate() with nothing thrown, so the report carries a fixed sentence where an
    // exception's text would be, and the status is still 101.
    EXPECT_EXIT(
        {
            install_stop_termination();
            std::terminate();
        },
        ::testing::ExitedWithCode(101), "panicked at <unknown location>:\nthe process was ended without an active exception\n");
}

}  // namespace
}  // namespace orrin
