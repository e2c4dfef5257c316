/*
 * Checks the text and the location of stops raised by failed checks, along with the
 * overflow-checked arithmetic and the narrowing conversions. Most cases go through stop_message(),
 * which runs a check under a capture target and turns the Stop it throws into an optional message.
 * Narrowing is tested without it, because a value out of range comes back as an error result.
 */
#include "runtime/checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/capture.h"
#include "runtime/checked.h"
#include "runtime/runtime_test_support.h"

namespace orrin {
namespace {

using testing::FakeReportDestination;
using testing::FreshRuntimeDecisions;
using testing::ScopedEnv;

// Only the operator and the optional explanation vary; the operands arrive already rendered, so
// the layout is tested apart from debug_render.
TEST(CheckMessageTest, EqualityCheckLayout) {
    struct Row {
        const char* name;
        std::string_view op;
        std::optional<std::string_view> explanation;
        std::string expected;
    };
    const Row rows[] = {
        {"equality", "==", std::nullopt, "assertion `left == right` failed\n  left: 5\n right: 3"},
        {"inequality", "!=", std::nullopt, "assertion `left != right` failed\n  left: 5\n right: 3"},
        {"pattern", "matches", std::nullopt, "assertion `left matches right` failed\n  left: 5\n right: 3"},
        {"with explanation", "==", "chunk 7", "assertion `left == right` failed: chunk 7\n  left: 5\n right: 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(equality_check_message(row.op, "5", "3", row.explanation), row.expected);
    }
}

/// Runs `check` with its output captured; returns the stop's message, or
/// nothing when it did not stop.
template <class F>
std::optional<std::string> stop_message(F&& check) {
    // Capturing keeps the report of an expected stop out of the test's own output and lets the
    // code below look for the message in it.
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::optional<std::string> message;
    try {
        check();
    } catch (const Stop& stop) {
        message = stop.message();
    }
    set_capture_target(nullptr);
    // A stop must also have been reported to the capture target, not only thrown.
    if (message) {
        EXPECT_NE(buffer->contents().find(*message), std::string::npos);
    }
    return message;
}

// Members are constructed from top to bottom, so both environment variables are dealt with before
// fresh_ exists, and fresh_ is destroyed before they are.
class CheckStopTest : public ::testing::Test {
protected:
    ScopedEnv backtrace_{"ORRIN_BACKTRACE", std::nullopt};
    ScopedEnv lib_backtrace_{"ORRIN_LIB_BACKTRACE", std::nullopt};
    FreshRuntimeDecisions fresh_;
};

TEST_F(CheckStopTest, FailedChecksStopWithTheirMessages) {
    std::uint64_t five = 5;
    EXPECT_EQ(stop_message([&] { assert_eq(five, std::uint64_t{3}); }),
              "assertion `left == right` failed\n  left: 5\n right: 3");
    EXPECT_EQ(stop_message([&] { assert_ne(five, std::uint64_t{5}, "must differ"); }),
              "assertion `left != right` failed: must differ\n  left: 5\n right: 5");
    // Strings are rendered in quotes with inner quotes escaped, so the message shows where each
    // value begins and ends.
    EXPECT_EQ(stop_message([&] { assert_eq(std::string("a\"b"), std::string("ab")); }),
              "assertion `left == right` failed\n  left: \"a\\\"b\"\n right: \"ab\"");
    // The pattern is printed as given, without debug rendering, so it appears without quotes.
    EXPECT_EQ(stop_message([&] { assert_matches(five, [](std::uint64_t v) { return v > 9; }, "10.."); }),
              "assertion `left matches right` failed\n  left: 5\n right: 10..");
    EXPECT_EQ(stop_message([&] { assert_eq(five, std::uint64_t{5}); }), std::nullopt);
    EXPECT_EQ(stop_message([&] { assert_true(false, "plain"); }), "plain");
}

TEST_F(CheckStopTest, StopIsLocatedAtTheCheck) {
    FakeReportDestination destination;
    std::source_location location;
    // Everything stays on one line because the expected line number is taken from the same line as
    // the check; splitting it would make the numbers differ.
    const std::source_location expected = std::source_location::current(); try { assert_eq(1, 2); } catch (const Stop& stop) { location = stop.location(); }
    EXPECT_EQ(std::string(location.file_name()), expected.file_name());
    EXPECT_EQ(location.line(), expected.line());
}

TEST_F(CheckStopTest, ValueOrStop) {
    EXPECT_EQ(value_or_stop(Result<int>(7)), 7);
    EXPECT_EQ(stop_message([] { value_or_stop(Result<int>(std::unexpected(ErrorValue("no chunk", {"short read"})))); }),
              "called value_or_stop on a result holding an error: no chunk\n\nCaused by:\n    short read");
    // A void result has no value to return, so success shows only as the absence of a stop.
    EXPECT_EQ(stop_message([] { value_or_stop(Result<void>()); }), std::nullopt);
}

TEST_F(CheckStopTest, CheckedArithmetic) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(checked_add(max - 1, std::uint64_t{1}), max);
    // The product, 2^32, needs more than 32 bits and still fits the operand type.
    EXPECT_EQ(checked_mul(std::uint64_t{1} << 31, std::uint64_t{2}), std::uint64_t{1} << 32);
    EXPECT_EQ(stop_message([&] { checked_add(max, std::uint64_t{1}); }), "attempt to add with overflow");
    // max / 2 + 1 is 2^63, so doubling it gives 2^64, one more than the type holds.
    EXPECT_EQ(stop_message([&] { checked_mul(max / 2 + 1, std::uint64_t{2}); }), "attempt to multiply with overflow");
    // 200 + 56 is 256, one past the largest 8-bit value. Plain C++ would add these as int without
    // overflow, so the check has to go by the operand type.
    EXPECT_EQ(stop_message([] { checked_add(std::uint8_t{200}, std::uint8_t{56}); }), "attempt to add with overflow");
}

TEST_F(CheckStopTest, Narrow) {
    // These values sit on the limits of their target types, or fit with room to spare, and must
    // pass unchanged.
    EXPECT_EQ(narrow<std::uint16_t>(65535u), std::uint16_t{65535});
    EXPECT_EQ(narrow<std::int8_t>(-128), std::int8_t{-128});
    EXPECT_EQ(narrow<std::size_t>(std::uint64_t{1} << 40), std::size_t{1} << 40);
    // One value just above the range and one just below it must both fail, with the same error
    // text.
    for (const auto& result : {narrow<std::uint16_t>(65536u), narrow<std::uint16_t>(-1)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().debug_rendering(), "out of range integral type conversion attempted");
    }
    // A plain cast would turn -1 into 4294967295; mixed signs must be compared by value.
    EXPECT_FALSE(narrow<std::uint32_t>(std::int64_t{-1}));
    // 2^31 is one more than the largest 32-bit signed value, 2147483647.
    EXPECT_FALSE(narrow<std::int32_t>(std::uint64_t{1} << 31));
}

}  // namespace
}  // namespace orrin
