#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orrin {

class BenchTimer;

/// What a test expects about stopping.
struct ShouldPanicMode {
    enum class Kind { No, Yes, YesWithMessage };
    Kind kind = Kind::No;
    /// The text the stop's message must contain (YesWithMessage only).
    std::string expected;

    static ShouldPanicMode no() { return {}; }
    static ShouldPanicMode yes() { return {Kind::Yes, {}}; }
    static ShouldPanicMode yes_with_message(std::string text) { return {Kind::YesWithMessage, std::move(text)}; }
};

enum class TestKind { Unit, Integration, Doc, Unknown };

struct TestDescriptor {
    std::string name;
    bool ignore = false;
    std::optional<std::string> ignore_message;
    std::string source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ShouldPanicMode should_panic;
    bool compile_fail = false;
    bool no_run = false;
    TestKind kind = TestKind::Unknown;
    /// Labels for selection (ORRIN_TEST_TAGS) and for the build engine, in declaration order.
    std::vector<std::string> tags;
    /// Runs with no other test running.
    bool exclusive = false;
    /// Names of resources this test holds while it runs: tests sharing one never overlap.
    std::vector<std::string> resource_locks;
    /// How many times a failing test is run again (orrin::retries); none: the
    /// run's ORRIN_TEST_RETRIES.
    std::optional<std::uint32_t> retries;
};

/// Success, or the failure text of a body that returned an error.
using TestResult = std::expected<void, std::string>;

using TestFunction = TestResult (*)();
using BenchFunction = TestResult (*)(BenchTimer&);
/// A body shared by the rows of a table, called with its row's index.
struct RowFunction {
    TestResult (*call)(std::size_t row);
    std::size_t row = 0;
};
using TestBody = std::variant<TestFunction, BenchFunction, RowFunction>;

struct TestEntry {
    TestDescriptor desc;
    TestBody body;
};

inline bool is_benchmark(const TestBody& body) { return std::holds_alternative<BenchFunction>(body); }

}  // namespace orrin
