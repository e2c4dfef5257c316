#include "runtime/throw_records.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orrin {
namespace {

// Each thrower sets `line` on the line of its throw (or of the call that throws).

__attribute__((noinline)) void throw_runtime_error(int& line) {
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

__attribute__((noinline)) void rethrow_after_another(int& line) {
    try {
        line = __LINE__; throw std::invalid_argument("first");
    } catch (const std::invalid_argument&) {
        try {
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
            thrown = std::current_exception();
        }
    }).join();
    std::rethrow_exception(thrown);
}

std::exception_ptr caught(const std::function<void(int&)>& thrower, int& line) {
    try {
        thrower(line);
    } catch (...) {
        return std::current_exception();
    }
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
        {"std::optional::value of an empty optional: the caller of value", empty_optional_value},
        {"rethrown with `throw;` after another was handled", rethrow_after_another},
        {"thrown after a hundred others were caught", throw_after_many_caught},
        {"a type that is not a std::exception", throw_not_standard},
        {"thrown on another thread, rethrown on this one", rethrow_from_another_thread},
    };
    for (const Row& row : rows) {
        int line = 0;
        const std::exception_ptr exception = caught(row.thrower, line);
        ASSERT_TRUE(exception) << row.name;
        const std::optional<SourceLine> site = throw_site(exception);
        ASSERT_TRUE(site) << row.name;
        EXPECT_TRUE(site->file.ends_with("runtime/throw_records_test.cpp")) << row.name << ": " << site->file;
        EXPECT_EQ(site->line, line) << row.name;
    }
}

TEST(ThrowRecordsTest, AStandardLibraryThrowKeepsItsCallersFrames) {
    int line = 0;
    const std::optional<RecordedThrow> recorded = recorded_throw(caught(index_past_the_end, line));
    ASSERT_TRUE(recorded);
    ASSERT_GE(recorded->program_counters.size(), 2u);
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
        std::rethrow_exception(made);
    } catch (...) {
        EXPECT_EQ(throw_site(std::current_exception()), std::nullopt);
    }
    EXPECT_EQ(throw_site(nullptr), std::nullopt);
}

}  // namespace
}  // namespace orrin
