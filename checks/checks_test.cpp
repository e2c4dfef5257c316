/*
 * Tests the checks themselves: the exact text of their messages, where a failure is located, and
 * whether it stops the code or is recorded while the code goes on. Two helpers carry most of it:
 * stop_message runs code that may stop and returns the message, and recorded runs expectations in
 * a scope of their own and returns the first failure with the output. The outer expect_* calls
 * then compare these results, so the same library is both the subject and the judge. The last
 * tests cover value_or_stop, checked arithmetic and narrow, whose failures are compared as text or
 * as error results.
 */
#include "checks/checks.h"

#include "runner/test.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/capture.h"
#include "checks/checked.h"
#include "checks/check_test_support.h"

namespace checks::failures {

using namespace orrin;

using testing::run_captured;

// Operands are passed in as rendered text, so only the layout is tested: an explanation goes after
// "failed: " on the first line, and without one the colon is left out too.
ORRIN_TEST(equality_check_layout) {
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
        // A context can name the row here because the function under test only returns a string;
        // it shows up in the report of the outer expectation if that fails.
        auto _ = orrin::context(row.name);
        expect_eq(equality_check_message(row.op, "5", "3", row.explanation), row.expected);
    }
    return {};
}

/// A report without the line that shows the check's source (check_expression.h).
std::string without_check_source(std::string report) {
    // Erases from the line break before " check: " up to, but not including, the next one, so "a\n
    // check: x\nb" becomes "a\nb". If no line break follows, the count runs past the end and erase
    // cuts the rest. The search goes on from the same position, since the text after the erased
    // line has moved there.
    for (std::size_t at = report.find("\n check: "); at != std::string::npos; at = report.find("\n check: ", at)) {
        report.erase(at, report.find('\n', at + 1) - at);
    }
    return report;
}

/// Runs `check` with its output captured; returns the stop's message, or
/// nothing when it did not stop. The stop's report must hold its message.
template <class F>
std::optional<std::string> stop_message(F&& check) {
    const testing::Captured captured = run_captured(std::forward<F>(check));
    // The source line can stand in the middle of the message, so the report is compared without
    // it. The message itself is returned unchanged.
    if (captured.stop) expect_contains(without_check_source(captured.output), *captured.stop);
    return captured.stop;
}

ORRIN_TEST(failed_checks_stop_with_their_messages) {
    std::uint64_t five = 5;
    expect_eq(stop_message([&] { assert_eq(five, std::uint64_t{3}); }),
              "assertion `left == right` failed\n  left: 5\n right: 3");
    expect_eq(stop_message([&] { assert_ne(five, std::uint64_t{5}, "must differ"); }),
              "assertion `left != right` failed: must differ\n  left: 5\n right: 5");
    // Strings are rendered quoted and escaped: the three characters a"b appear as "a\"b", so a
    // quote in the value can't be taken for the end of the text.
    expect_eq(stop_message([&] { assert_eq(std::string("a\"b"), std::string("ab")); }),
              "assertion `left == right` failed\n  left: \"a\\\"b\"\n right: \"ab\"");
    // A predicate has no value to print, so the text passed after it, "10..", stands as the right
    // side.
    expect_eq(stop_message([&] { assert_matches(five, [](std::uint64_t v) { return v > 9; }, "10.."); }),
              "assertion `left matches right` failed\n  left: 5\n right: 10..");
    expect_eq(stop_message([&] { assert_eq(five, std::uint64_t{5}); }), std::nullopt);
    expect_eq(stop_message([&] { assert_true(false, "plain"); }), "plain");
    return {};
}

ORRIN_TEST(stop_is_located_at_the_check) {
    std::source_location location;
    // Everything stays on one line on purpose: `expected` and the failing assertion must share a
    // line number, and splitting the statement would break the comparison below. The Stop is
    // caught inside the captured code because only the exception object carries the location.
    const std::source_location expected = std::source_location::current(); static_cast<void>(run_captured([&] { try { assert_eq(1, 2); } catch (const Stop& stop) { location = stop.location(); } }));
    // One side is made a std::string so that the characters of the names are compared, not two
    // pointers.
    expect_eq(std::string(location.file_name()), expected.file_name());
    expect_eq(location.line(), expected.line());
    return {};
}

/// Runs an expectation inside an expectation scope, with its output captured;
/// returns the first failed expectation's message and what was written.
template <class F>
std::pair<std::optional<std::string>, std::string> recorded(F&& expectations) {
    std::optional<std::string> result;
    testing::Captured captured = run_captured([&] {
        ExpectationScope scope;
        expectations();
        // Read before the lambda returns, because the scope ends there and its record with it.
        result = scope.first_failure();
    });
    return {result, std::move(captured.output)};
}

// Each check in its assertion form and its expectation form, failing or not.
ORRIN_TEST(every_check_in_both_forms) {
    struct Row {
        const char* name;
        std::function<void()> assertion;
        std::function<void()> expectation;
        // Shared by both forms: the stop's message for the assertion, the first recorded failure
        // for the expectation; nullopt when both pass.
        std::optional<std::string> message;
    };
    const std::vector<int> values = {1, 2};
    auto throws_range = [] { throw std::out_of_range("index 9"); };
    auto returns = [] { return 1; };
    // Some rows pin down values that are easy to get wrong. Built-in comparison would turn -1 into
    // 4294967295 and call the two equal, and would find -1 < 0u false; the checks compare the
    // mathematical values. The relative difference of 100 and 102 is 2 / 102 = 0.0196..., measured
    // against the larger value. Floats just above 1 are 2^-23 apart, so 1.0001f lies 839 steps
    // from 1. Zeros of either sign are 0 steps apart, while NaN is near nothing, itself included.
    // An empty optional orders below 1.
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
    // An assertion rather than an expectation: with no rows the loop below would check nothing and
    // the test would pass.
    assert_false(rows.empty());
    for (const Row& row : rows) {
        // A context would end up in the messages under test: the row is named in the check.
        expect_eq(stop_message(row.assertion), row.message, row.name);
        // The expectation form runs separately from the assertion form, and its result has to
        // match the same message.
        auto [result, output] = recorded(row.expectation);
        if (row.message) {
            expect_eq(result, std::optional<std::string>(*row.message), row.name);
            // The named file is this one, not a header of the checks: the location is that of the
            // caller.
            expect_contains(output, "panicked at checks/checks_test.cpp:", row.name);
            // The added line break shows that the message ends its line, with nothing appended to
            // it.
            expect_contains(without_check_source(output), *row.message + "\n", row.name);
        } else {
            expect_eq(result, std::optional<std::string>(), row.name);
            // A passing expectation has to be silent as well as unrecorded.
            expect_eq(output, "", row.name);
        }
    }
    return {};
}

ORRIN_TEST(expectations_go_on_and_the_first_failure_is_the_result) {
    int reached = 0;
    // The counter after each failure proves that control came back from it: `reached` is 2 only if
    // both expectations returned.
    auto [result, output] = recorded([&] {
        expect_eq(1, 2);
        ++reached;
        expect_true(false, "second");
        ++reached;
    });
    expect_eq(reached, 2);
    expect_eq(result, std::optional<std::string>(std::string("assertion `left == right` failed\n  left: 1\n right: 2")));
    // The result keeps the first failure, so the second can be seen only in the output, where it
    // stands on a line of its own.
    expect_contains(output, "\nsecond\n");
    return {};
}

ORRIN_TEST(expectation_without_a_test_body_stops) {
    // A thread that runs no test body (one the test started) has nobody to fail later.
    testing::Captured captured;
    // The lambda writes `captured` by reference, so the thread has to be joined before it is read.
    std::thread([&] { captured = run_captured([] { expect_eq(1, 2); }); }).join();
    expect_eq(captured.stop, std::optional<std::string>("assertion `left == right` failed\n  left: 1\n right: 2"));
    expect_contains(without_check_source(captured.output), *captured.stop);
    return {};
}

ORRIN_TEST(assertions_record_while_tearing_down) {
    auto [result, output] = recorded([] {
        // Turns the assertions that follow into records for the surrounding scope, so "after" is
        // reached even though assert_eq has failed.
        AssertionsRecord recording;
        assert_eq(1, 2);
        assert_true(false, "after");
    });
    expect_eq(result, std::optional<std::string>(std::string("assertion `left == right` failed\n  left: 1\n right: 2")));
    expect_contains(output, "\nafter\n");
    return {};
}

ORRIN_TEST(contexts_add_lines_outermost_first) {
    // Rows 0 and 1 pass and their inner contexts end with their iteration; row 2 fails on 2 < 2,
    // so just its own line follows the outer one. Context parts are joined as plain text, so the
    // string has no quotes, while the optional is rendered as Some(2).
    expect_eq(stop_message([] {
                  auto outer = context("table ", std::string("sizes"));
                  for (int row = 0; row < 3; ++row) {
                      auto inner = context("row ", row, " of ", 3u, ", ", std::optional<int>(row));
                      assert_lt(row, 2);
                  }
              }),
              "assertion `left < right` failed\n  left: 2\n right: 2\ncontext: table sizes\ncontext: row 2 of 3, Some(2)");
    // Ended contexts are gone; checked arithmetic carries them too.
    expect_eq(stop_message([] {
                  { auto gone = context("gone"); }
                  // Stays alive up to the overflow on the next line, whereas the context in the
                  // block above has ended by then and must not appear.
                  auto live = context("live");
                  checked_add(std::uint8_t{255}, std::uint8_t{1});
              }),
              "attempt to add with overflow\ncontext: live");
    return {};
}

ORRIN_TEST(value_or_stop_gives_the_value_or_stops) {
    expect_eq(value_or_stop(Result<int>(7)), 7);
    // The message covers the whole chain: the error's own text, then the cause "short read"
    // indented under "Caused by:".
    expect_eq(stop_message([] { value_or_stop(Result<int>(std::unexpected(ErrorValue("no chunk", {"short read"})))); }),
              "called value_or_stop on a result holding an error: no chunk\n\nCaused by:\n    short read");
    // A Result<void> without an error has no value to give, so returning without a stop is all
    // there is to see.
    expect_eq(stop_message([] { value_or_stop(Result<void>()); }), std::nullopt);
    return {};
}

ORRIN_TEST(checked_arithmetic) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The largest sum that still fits: (max - 1) + 1 is max itself, and the next line but one goes
    // one further.
    expect_eq(checked_add(max - 1, std::uint64_t{1}), max);
    // 2^31 * 2 = 2^32 does not fit in 32 bits, so this would fail if the product were computed in
    // a narrower type.
    expect_eq(checked_mul(std::uint64_t{1} << 31, std::uint64_t{2}), std::uint64_t{1} << 32);
    expect_eq(stop_message([&] { checked_add(max, std::uint64_t{1}); }), "attempt to add with overflow");
    // max / 2 + 1 is 2^63, the smallest factor whose double, 2^64, no longer fits.
    expect_eq(stop_message([&] { checked_mul(max / 2 + 1, std::uint64_t{2}); }), "attempt to multiply with overflow");
    // 200 + 56 = 256 would fit in the int that C++ promotes the operands to, so the limit has to
    // be that of std::uint8_t, 255.
    expect_eq(stop_message([] { checked_add(std::uint8_t{200}, std::uint8_t{56}); }), "attempt to add with overflow");
    return {};
}

ORRIN_TEST(narrow_refuses_what_does_not_fit) {
    // The values at the very edge of the target's range have to be accepted, at the top here and
    // at the bottom in the next line.
    expect_eq(narrow<std::uint16_t>(65535u), std::uint16_t{65535});
    expect_eq(narrow<std::int8_t>(-128), std::int8_t{-128});
    expect_eq(narrow<std::size_t>(std::uint64_t{1} << 40), std::size_t{1} << 40);
    // One step outside the range on either side: 65536 is one above the largest std::uint16_t, and
    // -1 is one below the smallest.
    for (const auto& result : {narrow<std::uint16_t>(65536u), narrow<std::uint16_t>(-1)}) {
        // Asserted, not expected, because the next line reads the error, which exists only if the
        // value was refused.
        assert_false(result);
        expect_eq(result.error().debug_rendering(), "out of range integral type conversion attempted");
    }
    expect_false(narrow<std::uint32_t>(std::int64_t{-1}));
    // 2^31 is 2147483648, one more than the largest std::int32_t; a plain cast would yield a
    // negative number.
    expect_false(narrow<std::int32_t>(std::uint64_t{1} << 31));
    return {};
}

}  // namespace checks::failures
