/*
 * Checks that a caught exception can be traced back to the source line that caused it. Each
 * thrower stores the expected line through its out parameter just before throwing; `caught` runs
 * it inside a trace boundary and hands back the exception as an exception_ptr. The tests pass that
 * pointer to throw_site or recorded_throw and compare the answer with the stored line, or expect
 * no site where none can be given. The death tests instead look for the site in what a process
 * prints as it ends.
 */
#include "runtime/throw_records.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/stack_trace.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

// Each thrower sets `line` on the line of its throw (or of the call that throws).

__attribute__((noinline)) void throw_runtime_error(int& line) {
    // Both statements share one line because __LINE__ is the expected value: on two lines, `line`
    // would be one less than the line of the throw.
    line = __LINE__; throw std::runtime_error("plain");
}

__attribute__((noinline)) void index_past_the_end(int& line) {
    const std::vector<int> values(3);
    line = __LINE__; (void)values.at(5);
}

__attribute__((noinline)) void empty_optional_value(int& line) {
    const std::optional<int> empty;
    line = __LINE__; (void)empty.value();
}

// The hundred exceptions handled here come from another call to at(), on another line, so a record
// left over from the loop would give the wrong line for the last throw.
__attribute__((noinline)) void index_past_the_end_after_many_caught(int& line) {
    const std::vector<int> values(3);
    for (int i = 0; i < 100; ++i) {
        try {
            (void)values.at(3);
        } catch (const std::out_of_range&) {
        }
    }
    line = __LINE__; (void)values.at(4);
}

// For reports written by another process: the line of its call to at().
constexpr int ended_by_terminate_line = __LINE__ + 3;
__attribute__((noinline)) void index_past_the_end_ending_the_process() {
    const std::vector<int> values(3);
    (void)values.at(5);
}

__attribute__((noinline)) void index_past_the_end_rethrown(int& line) {
    const std::vector<int> values(3);
    try {
        line = __LINE__; (void)values.at(5);
    } catch (const std::out_of_range&) {
        // This sends on the same exception object, but only after the catch clause was entered and
        // the frames below this function were unwound.
        throw;
    }
}

__attribute__((noinline)) void rethrow_after_another(int& line) {
    try {
        line = __LINE__; throw std::invalid_argument("first");
    } catch (const std::invalid_argument&) {
        try {
            // This second exception is thrown and destroyed while the first is still being
            // handled. The `throw;` below sends on the first, so `line` names the first throw, not
            // the most recent one.
            throw std::logic_error("handled meanwhile");
        } catch (const std::logic_error&) {
        }
        throw;
    }
}

__attribute__((noinline)) void throw_after_many_caught(int& line) {
    for (int i = 0; i < 100; ++i) {
        try {
            throw std::runtime_error("caught");
        } catch (const std::runtime_error&) {
        }
    }
    line = __LINE__; throw std::runtime_error("escapes");
}

// It has no std::exception base, so the record has to be found without relying on what() or on a
// common base class.
struct NotStandard {
    int code;
};

__attribute__((noinline)) void throw_not_standard(int& line) {
    line = __LINE__; throw NotStandard{7};
}

__attribute__((noinline)) void rethrow_from_another_thread(int& line) {
    std::exception_ptr thrown;
    std::thread([&] {
        try {
            line = __LINE__; throw std::runtime_error("elsewhere");
        } catch (...) {
            // The exception_ptr keeps the exception object alive after the thread has ended. The
            // join() makes the writes to `thrown` and `line` visible to this thread before they
            // are used.
            thrown = std::current_exception();
        }
    }).join();
    std::rethrow_exception(thrown);
}

/// The exception escaping `thrower`, caught as the runner's guard catches
/// one escaping a test body.
std::exception_ptr caught(const std::function<void(int&)>& thrower, int& line) {
    try {
        with_trace_boundary([&] { thrower(line); });
    } catch (...) {
        return std::current_exception();
    }
    // Reached only when the thrower returned normally; the null pointer then fails the ASSERT_TRUE
    // in the table test.
    return nullptr;
}

TEST(ThrowRecordsTest, AnEscapedExceptionIsLocatedAtItsThrow) {
    struct Row {
        const char* name;
        void (*thrower)(int&);
    };
    const std::vector<Row> rows = {
        {"a throw of the program's own", throw_runtime_error},
        {"std::vector::at out of range: the caller of at", index_past_the_end},
        {"std::vector::at out of range after a hundred caught", index_past_the_end_after_many_caught},
        {"std::optional::value of an empty optional: the caller of value", empty_optional_value},
        {"rethrown with `throw;` after another was handled", rethrow_after_another},
        {"thrown after a hundred others were caught", throw_after_many_caught},
        {"a type that is not a std::exception", throw_not_standard},
        {"thrown on another thread, rethrown on this one", rethrow_from_another_thread},
    };
    for (const Row& row : rows) {
        int line = 0;
        const std::exception_ptr exception = caught(row.thrower, line);
        // The asserts stop the whole test, since the lines after them need a real exception and a
        // site to dereference; the EXPECT checks let the remaining rows run.
        ASSERT_TRUE(exception) << row.name;
        const std::optional<SourceLine> site = throw_site(exception);
        ASSERT_TRUE(site) << row.name;
        // Only the end of the path is compared, because the directories in front of it depend on
        // how the build names its sources.
        EXPECT_TRUE(site->file.ends_with("runtime/throw_records_test.cpp")) << row.name << ": " << site->file;
        EXPECT_EQ(site->line, line) << row.name;
    }
}

TEST(ThrowRecordsTest, AStandardLibraryThrowCaughtBeforeItEscapesShowsNoSiteWhenRethrown) {
    int line = 0;
    // Its callers' frames were gone before it escaped: no site rather than a wrong one.
    EXPECT_EQ(throw_site(caught(index_past_the_end_rethrown, line)), std::nullopt);
}

// The exception is caught here directly, not through `caught`, so no trace boundary encloses the
// throw. Its record holds a single program counter, with no caller of at() left to name, so there
// is no site.
TEST(ThrowRecordsTest, AStandardLibraryThrowCaughtOutsideABoundaryKeepsItsThrowerAlone) {
    int line = 0;
    std::exception_ptr exception;
    try {
        index_past_the_end(line);
    } catch (...) {
        exception = std::current_exception();
    }
    const std::optional<RecordedThrow> recorded = recorded_throw(exception);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->program_counters.size(), 1u);
    EXPECT_EQ(throw_site(exception), std::nullopt);
}

TEST(ThrowRecordsTest, AStandardLibraryThrowKeepsItsCallersFrames) {
    int line = 0;
    const std::optional<RecordedThrow> recorded = recorded_throw(caught(index_past_the_end, line));
    ASSERT_TRUE(recorded);
    // Two are the least that can name a caller: the frame that throws inside the library, and one
    // outside it.
    ASSERT_GE(recorded->program_counters.size(), 2u);
    // The two vectors run in parallel: the flag at index i belongs to the program counter at index
    // i, and the front is the innermost frame.
    EXPECT_EQ(recorded->runtime_library_frames.size(), recorded->program_counters.size());
    EXPECT_TRUE(recorded->runtime_library_frames.front()) << "std::vector::at throws through the shared library";
}

TEST(ThrowRecordsTest, AnExceptionNeverThrownHasNoSite) {
    int line = 0;
    // Its object may take the place of the one thrown first: that one's record must not be taken for its own.
    (void)caught(throw_runtime_error, line);
    const std::exception_ptr made = std::make_exception_ptr(std::runtime_error("plain"));
    EXPECT_EQ(throw_site(made), std::nullopt);
    try {
        // Rethrowing raises the object made above without a throw expression of the test's own, so
        // there is still no line to report.
        std::rethrow_exception(made);
    } catch (...) {
        EXPECT_EQ(throw_site(std::current_exception()), std::nullopt);
    }
    EXPECT_EQ(throw_site(nullptr), std::nullopt);
}

class ThrowRecordsDeathTest : public ::testing::Test {
protected:
    // In the "threadsafe" style the child process starts the test binary afresh and runs this test
    // up to the death statement, instead of continuing from a bare fork. That matters here because
    // one of the rows starts a thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThrowRecordsDeathTest, AStandardLibraryThrowEndingTheProcessIsLocatedAtItsCaller) {
    struct Row {
        const char* name;
        void (*ends)();
    };
    // Frames with locals to destroy between the throw and the noexcept
    // function: the stack is unwound to it before std::terminate is called.
    const std::vector<Row> rows = {
        {"leaving a noexcept function", [] { []() noexcept { index_past_the_end_ending_the_process(); }(); }},
        {"with no handler on its thread", [] { std::thread(index_past_the_end_ending_the_process).join(); }},
    };
    // A regular expression searched for in the child's error output. `[^\n]*` admits whatever
    // directories precede the path, and the final newline keeps a line such as 51 from matching
    // 510. ended_by_terminate_line counts three lines down from its own definition to the call to
    // at(), so nothing, not even a comment, may be inserted between those two.
    const std::string site = "\n     at: [^\n]*runtime/throw_records_test.cpp:" + std::to_string(ended_by_terminate_line) + "\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The handler is installed inside the statement, so it changes only the child process.
        // Status 101 tells its orderly exit from the abort signal of the default terminate
        // handler.
        EXPECT_EXIT(
            {
                install_stop_termination();
                row.ends();
            },
            ::testing::ExitedWithCode(101), site);
    }
}

}  // namespace
}  // namespace orrin
