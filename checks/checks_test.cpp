#include "checks/checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "runtime/capture.h"
#include "checks/checked.h"
#include "runtime/runtime_test_support.h"

namespace orrin {
namespace {

using testing::FakeReportDestination;
using testing::FreshRuntimeDecisions;
using testing::ScopedEnv;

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

/// A report without the line that shows the check's source (check_expression.h).
std::string without_check_source(std::string report) {
    for (std::size_t at = report.find("\n check: "); at != std::string::npos; at = report.find("\n check: ", at)) {
        report.erase(at, report.find('\n', at + 1) - at);
    }
    return report;
}

/// Runs `check` with its output captured; returns the stop's message, or
/// nothing when it did not stop.
template <class F>
std::optional<std::string> stop_message(F&& check) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::optional<std::string> message;
    try {
        check();
    } catch (const Stop& stop) {
        message = stop.message();
    }
    set_capture_target(nullptr);
    if (message) {
        EXPECT_NE(without_check_source(buffer->contents()).find(*message), std::string::npos);
    }
    return message;
}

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
    EXPECT_EQ(stop_message([&] { assert_eq(std::string("a\"b"), std::string("ab")); }),
              "assertion `left == right` failed\n  left: \"a\\\"b\"\n right: \"ab\"");
    EXPECT_EQ(stop_message([&] { assert_matches(five, [](std::uint64_t v) { return v > 9; }, "10.."); }),
              "assertion `left matches right` failed\n  left: 5\n right: 10..");
    EXPECT_EQ(stop_message([&] { assert_eq(five, std::uint64_t{5}); }), std::nullopt);
    EXPECT_EQ(stop_message([&] { assert_true(false, "plain"); }), "plain");
}

TEST_F(CheckStopTest, StopIsLocatedAtTheCheck) {
    FakeReportDestination destination;
    std::source_location location;
    const std::source_location expected = std::source_location::current(); try { assert_eq(1, 2); } catch (const Stop& stop) { location = stop.location(); }
    EXPECT_EQ(std::string(location.file_name()), expected.file_name());
    EXPECT_EQ(location.line(), expected.line());
}

/// Runs an expectation inside an expectation scope, with its output captured;
/// returns the first failed expectation's message and what was written.
template <class F>
std::pair<std::optional<std::string>, std::string> recorded(F&& expectations) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    ExpectationScope scope;
    expectations();
    std::optional<std::string> result = scope.first_failure();
    set_capture_target(nullptr);
    return {result, buffer->contents()};
}

// Each check in its assertion form and its expectation form, failing or not.
TEST_F(CheckStopTest, EveryCheckInBothForms) {
    struct Row {
        const char* name;
        std::function<void()> assertion;
        std::function<void()> expectation;
        std::optional<std::string> message;
    };
    const std::vector<int> values = {1, 2};
    auto throws_range = [] { throw std::out_of_range("index 9"); };
    auto returns = [] { return 1; };
    const std::vector<Row> rows = {
        {"eq passes", [] { assert_eq(1, 1); }, [] { expect_eq(1, 1); }, std::nullopt},
        {"eq compares integers by value", [] { assert_eq(-1, 4294967295u); }, [] { expect_eq(-1, 4294967295u); },
         "assertion `left == right` failed\n  left: -1\n right: 4294967295"},
        {"ne", [] { assert_ne(2.5, 2.5, "twice"); }, [] { expect_ne(2.5, 2.5, "twice"); },
         "assertion `left != right` failed: twice\n  left: 2.5\n right: 2.5"},
        {"lt", [] { assert_lt(3, 2); }, [] { expect_lt(3, 2); }, "assertion `left < right` failed\n  left: 3\n right: 2"},
        {"lt passes", [] { assert_lt(-1, 0u); }, [] { expect_lt(-1, 0u); }, std::nullopt},
        {"le", [] { assert_le(std::string("b"), "a"); }, [] { expect_le(std::string("b"), "a"); },
         "assertion `left <= right` failed\n  left: \"b\"\n right: \"a\""},
        {"gt", [] { assert_gt(0.0, 0.0); }, [] { expect_gt(0.0, 0.0); },
         "assertion `left > right` failed\n  left: 0\n right: 0"},
        {"ge", [] { assert_ge(std::optional<int>(), 1); }, [] { expect_ge(std::optional<int>(), 1); },
         "assertion `left >= right` failed\n  left: None\n right: 1"},
        {"matches", [] { assert_matches(4, [](int v) { return v > 9; }, "10.."); },
         [] { expect_matches(4, [](int v) { return v > 9; }, "10.."); },
         "assertion `left matches right` failed\n  left: 4\n right: 10.."},
        {"true", [] { assert_true(false, "plain"); }, [] { expect_true(false, "plain"); }, "plain"},
        {"near passes", [] { assert_near(0.1 + 0.2, 0.3, 1e-12); }, [] { expect_near(0.1 + 0.2, 0.3, 1e-12); },
         std::nullopt},
        {"near", [] { assert_near(1.0, 1.5, 0.25, "weight"); }, [] { expect_near(1.0, 1.5, 0.25, "weight"); },
         "assertion `left near right` failed: weight; difference 0.5 is over the tolerance 0.25\n  left: 1\n right: 1.5"},
        {"near with NaN", [] { assert_near(std::nan(""), 1.0, 1.0); }, [] { expect_near(std::nan(""), 1.0, 1.0); },
         "assertion `left near right` failed: difference NaN is over the tolerance 1\n  left: NaN\n right: 1"},
        {"near relative", [] { assert_near_relative(100.0, 102.0, 0.01); },
         [] { expect_near_relative(100.0, 102.0, 0.01); },
         "assertion `left near right` failed: relative difference 0.0196078431372549 is over the tolerance "
         "0.01\n  left: 100\n right: 102"},
        {"float eq passes within 4 ULPs", [] { assert_float_eq(0.1 + 0.2, 0.3); },
         [] { expect_float_eq(0.1 + 0.2, 0.3); }, std::nullopt},
        {"float eq across zero", [] { assert_float_eq(-0.0f, 0.0f, 0); }, [] { expect_float_eq(-0.0f, 0.0f, 0); },
         std::nullopt},
        {"float eq", [] { assert_float_eq(1.0f, 1.0001f); }, [] { expect_float_eq(1.0f, 1.0001f); },
         "assertion `left near right` failed: 839 ULPs apart, over the tolerance of 4 ULPs\n  left: 1\n right: "
         "1.0001"},
        {"float eq with NaN", [] { assert_float_eq(std::nan(""), std::nan(""), 100); },
         [] { expect_float_eq(std::nan(""), std::nan(""), 100); },
         "assertion `left near right` failed: NaN is near no value\n  left: NaN\n right: NaN"},
        {"throws passes", [&] { assert_throws<std::logic_error>(throws_range, "index"); },
         [&] { expect_throws<std::logic_error>(throws_range, "index"); }, std::nullopt},
        {"throws nothing", [&] { assert_throws<std::out_of_range>(returns); },
         [&] { expect_throws<std::out_of_range>(returns); },
         "assertion `throws std::out_of_range` failed\n thrown: nothing"},
        {"throws another type", [&] { assert_throws<std::invalid_argument>(throws_range); },
         [&] { expect_throws<std::invalid_argument>(throws_range); },
         "assertion `throws std::invalid_argument` failed\n thrown: std::out_of_range: \"index 9\""},
        {"throws another text", [&] { assert_throws<std::out_of_range>(throws_range, "size"); },
         [&] { expect_throws<std::out_of_range>(throws_range, "size"); },
         "assertion `throws std::out_of_range with \"size\"` failed\n thrown: std::out_of_range: \"index 9\""},
        {"throws a non-exception", [] { assert_throws<std::exception>([] { throw 7; }); },
         [] { expect_throws<std::exception>([] { throw 7; }); },
         "assertion `throws std::exception` failed\n thrown: int"},
        {"no throw passes", [&] { assert_no_throw(returns); }, [&] { expect_no_throw(returns); }, std::nullopt},
        {"no throw", [&] { assert_no_throw(throws_range); }, [&] { expect_no_throw(throws_range); },
         "assertion `does not throw` failed\n thrown: std::out_of_range: \"index 9\""},
        {"contains text", [] { assert_contains("haystack", "needle"); }, [] { expect_contains("haystack", "needle"); },
         "assertion `left contains right` failed\n  left: \"haystack\"\n right: \"needle\""},
        {"contains character", [] { assert_contains(std::string_view("abc"), 'b'); },
         [] { expect_contains(std::string_view("abc"), 'b'); }, std::nullopt},
        {"contains element", [&] { assert_contains(values, 3); }, [&] { expect_contains(values, 3); },
         "assertion `left contains right` failed\n  left: [1, 2]\n right: 3"},
        {"contains key and value", [] { assert_contains(std::map<int, int>{{1, 2}}, std::pair<const int, int>(1, 2)); },
         [] { expect_contains(std::map<int, int>{{1, 2}}, std::pair<const int, int>(1, 2)); }, std::nullopt},
    };
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stop_message(row.assertion), row.message);
        auto [result, output] = recorded(row.expectation);
        if (row.message) {
            EXPECT_EQ(result, std::optional<std::string>(*row.message));
            EXPECT_NE(output.find("panicked at checks/checks_test.cpp:"), std::string::npos) << output;
            EXPECT_NE(without_check_source(output).find(*row.message + "\n"), std::string::npos) << output;
        } else {
            EXPECT_EQ(result, std::optional<std::string>());
            EXPECT_EQ(output, "");
        }
    }
}

TEST_F(CheckStopTest, ExpectationsGoOnAndTheFirstFailureIsTheResult) {
    int reached = 0;
    auto [result, output] = recorded([&] {
        expect_eq(1, 2);
        ++reached;
        expect_true(false, "second");
        ++reached;
    });
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(result, std::optional<std::string>(std::string("assertion `left == right` failed\n  left: 1\n right: 2")));
    EXPECT_NE(output.find("\nsecond\n"), std::string::npos) << output;
}

TEST_F(CheckStopTest, ExpectationWithoutATestBodyStops) {
    // A thread that runs no test body (one the test started) has nobody to fail later.
    EXPECT_EQ(stop_message([] { expect_eq(1, 2); }), "assertion `left == right` failed\n  left: 1\n right: 2");
}

TEST_F(CheckStopTest, AssertionsRecordWhileTearingDown) {
    auto [result, output] = recorded([] {
        AssertionsRecord recording;
        assert_eq(1, 2);
        assert_true(false, "after");
    });
    EXPECT_EQ(result, std::optional<std::string>(std::string("assertion `left == right` failed\n  left: 1\n right: 2")));
    EXPECT_NE(output.find("\nafter\n"), std::string::npos) << output;
}

TEST_F(CheckStopTest, ContextsAddLinesOutermostFirst) {
    EXPECT_EQ(stop_message([] {
                  auto outer = context("table ", std::string("sizes"));
                  for (int row = 0; row < 3; ++row) {
                      auto inner = context("row ", row, " of ", 3u, ", ", std::optional<int>(row));
                      assert_lt(row, 2);
                  }
              }),
              "assertion `left < right` failed\n  left: 2\n right: 2\ncontext: table sizes\ncontext: row 2 of 3, Some(2)");
    // Ended contexts are gone; checked arithmetic carries them too.
    EXPECT_EQ(stop_message([] {
                  { auto gone = context("gone"); }
                  auto live = context("live");
                  checked_add(std::uint8_t{255}, std::uint8_t{1});
              }),
              "attempt to add with overflow\ncontext: live");
}

TEST_F(CheckStopTest, ValueOrStop) {
    EXPECT_EQ(value_or_stop(Result<int>(7)), 7);
    EXPECT_EQ(stop_message([] { value_or_stop(Result<int>(std::unexpected(ErrorValue("no chunk", {"short read"})))); }),
              "called value_or_stop on a result holding an error: no chunk\n\nCaused by:\n    short read");
    EXPECT_EQ(stop_message([] { value_or_stop(Result<void>()); }), std::nullopt);
}

TEST_F(CheckStopTest, CheckedArithmetic) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(checked_add(max - 1, std::uint64_t{1}), max);
    EXPECT_EQ(checked_mul(std::uint64_t{1} << 31, std::uint64_t{2}), std::uint64_t{1} << 32);
    EXPECT_EQ(stop_message([&] { checked_add(max, std::uint64_t{1}); }), "attempt to add with overflow");
    EXPECT_EQ(stop_message([&] { checked_mul(max / 2 + 1, std::uint64_t{2}); }), "attempt to multiply with overflow");
    EXPECT_EQ(stop_message([] { checked_add(std::uint8_t{200}, std::uint8_t{56}); }), "attempt to add with overflow");
}

TEST_F(CheckStopTest, Narrow) {
    EXPECT_EQ(narrow<std::uint16_t>(65535u), std::uint16_t{65535});
    EXPECT_EQ(narrow<std::int8_t>(-128), std::int8_t{-128});
    EXPECT_EQ(narrow<std::size_t>(std::uint64_t{1} << 40), std::size_t{1} << 40);
    for (const auto& result : {narrow<std::uint16_t>(65536u), narrow<std::uint16_t>(-1)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().debug_rendering(), "out of range integral type conversion attempted");
    }
    EXPECT_FALSE(narrow<std::uint32_t>(std::int64_t{-1}));
    EXPECT_FALSE(narrow<std::int32_t>(std::uint64_t{1} << 31));
}

}  // namespace
}  // namespace orrin
