#pragma once

#include <concepts>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "check_context.h"
#include "check_failure.h"
#include "checks_contains.h"
#include "checks_false.h"
#include "checks_float.h"
#include "checks_throws.h"
#include "checks_throws_any.h"
#include "failure_capture.h"
#include "skip.h"
#include "debug_rendering.h"
#include "../runtime/error_value.h"
#include "../runtime/stop.h"

// Checks for test code. A failed assert_* is a stop located at the check's
// call; a failed expect_* writes the same report and the test goes on, to fail
// when its body ends (see check_failure.h). Values show in their debug
// rendering (debug_rendering.h).

namespace orrin {

/// The message of a value demanded from a result that holds an error.
std::string value_extraction_message(const ErrorValue& error);

namespace check_detail {

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

template <class T>
concept plain_integer = std::integral<T> && !std::same_as<T, bool> && !render_detail::character<T>;

// Named in the compiler's note when a check compares values that have no such
// operator; the static_assert message above it says what to do.
template <class L, class R>
inline constexpr bool left_and_right_have_no_operator_eq = false;
template <class L, class R>
inline constexpr bool left_and_right_have_no_operator_ne = false;
template <class L, class R>
inline constexpr bool left_and_right_have_no_operator_lt = false;
template <class L, class R>
inline constexpr bool left_and_right_have_no_operator_le = false;
template <class L, class R>
inline constexpr bool left_and_right_have_no_operator_gt = false;
template <class L, class R>
inline constexpr bool left_and_right_have_no_operator_ge = false;

/// `left OP right`; integers compare by value whatever their signedness.
template <Comparison Op, class L, class R>
bool holds(const L& left, const R& right) {
    if constexpr (plain_integer<L> && plain_integer<R>) {
        if constexpr (Op == Comparison::Equal) return std::cmp_equal(left, right);
        if constexpr (Op == Comparison::NotEqual) return std::cmp_not_equal(left, right);
        if constexpr (Op == Comparison::Less) return std::cmp_less(left, right);
        if constexpr (Op == Comparison::LessOrEqual) return std::cmp_less_equal(left, right);
        if constexpr (Op == Comparison::Greater) return std::cmp_greater(left, right);
        if constexpr (Op == Comparison::GreaterOrEqual) return std::cmp_greater_equal(left, right);
    } else if constexpr (Op == Comparison::Equal) {
        if constexpr (requires { static_cast<bool>(left == right); }) {
            return static_cast<bool>(left == right);
        } else {
            static_assert(left_and_right_have_no_operator_eq<L, R>,
                          "assert_eq/expect_eq: no `left == right` for these two types (named in the note "
                          "below); give them an operator==, or compare values of one type");
        }
    } else if constexpr (Op == Comparison::NotEqual) {
        if constexpr (requires { static_cast<bool>(left != right); }) {
            return static_cast<bool>(left != right);
        } else {
            static_assert(left_and_right_have_no_operator_ne<L, R>,
                          "assert_ne/expect_ne: no `left != right` for these two types (named in the note "
                          "below); give them an operator==, or compare values of one type");
        }
    } else if constexpr (Op == Comparison::Less) {
        if constexpr (requires { static_cast<bool>(left < right); }) {
            return static_cast<bool>(left < right);
        } else {
            static_assert(left_and_right_have_no_operator_lt<L, R>,
                          "assert_lt/expect_lt: no `left < right` for these two types (named in the note "
                          "below); give them an operator< or operator<=>, or compare values of one type");
        }
    } else if constexpr (Op == Comparison::LessOrEqual) {
        if constexpr (requires { static_cast<bool>(left <= right); }) {
            return static_cast<bool>(left <= right);
        } else {
            static_assert(left_and_right_have_no_operator_le<L, R>,
                          "assert_le/expect_le: no `left <= right` for these two types (named in the note "
                          "below); give them an operator<= or operator<=>, or compare values of one type");
        }
    } else if constexpr (Op == Comparison::Greater) {
        if constexpr (requires { static_cast<bool>(left > right); }) {
            return static_cast<bool>(left > right);
        } else {
            static_assert(left_and_right_have_no_operator_gt<L, R>,
                          "assert_gt/expect_gt: no `left > right` for these two types (named in the note "
                          "below); give them an operator> or operator<=>, or compare values of one type");
        }
    } else {
        if constexpr (requires { static_cast<bool>(left >= right); }) {
            return static_cast<bool>(left >= right);
        } else {
            static_assert(left_and_right_have_no_operator_ge<L, R>,
                          "assert_ge/expect_ge: no `left >= right` for these two types (named in the note "
                          "below); give them an operator>= or operator<=>, or compare values of one type");
        }
    }
    return false;
}

constexpr std::string_view operator_text(Comparison op) {
    constexpr std::string_view texts[] = {"==", "!=", "<", "<=", ">", ">="};
    return texts[static_cast<int>(op)];
}

template <Comparison Op, class L, class R>
void compare(CheckMode mode, const L& left, const R& right, const CheckText& check) {
    if (holds<Op>(left, right)) return;
    fail_check(mode,
               equality_check_message(operator_text(Op), debug_rendering(left), debug_rendering(right),
                                      check.explanation),
               check.location);
}

template <class V, class Predicate>
void matches(CheckMode mode, const V& value, Predicate&& predicate, std::string_view pattern,
             const CheckText& check) {
    if (std::forward<Predicate>(predicate)(value)) return;
    fail_check(mode, equality_check_message("matches", debug_rendering(value), pattern, check.explanation),
               check.location);
}

}  // namespace check_detail

/// left == right.
template <class L, class R>
void assert_eq(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::Equal>(CheckMode::Stop, left, right, check);
}
/// left != right.
template <class L, class R>
void assert_ne(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::NotEqual>(CheckMode::Stop, left, right, check);
}
/// left < right.
template <class L, class R>
void assert_lt(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::Less>(CheckMode::Stop, left, right, check);
}
/// left <= right.
template <class L, class R>
void assert_le(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::LessOrEqual>(CheckMode::Stop, left, right, check);
}
/// left > right.
template <class L, class R>
void assert_gt(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::Greater>(CheckMode::Stop, left, right, check);
}
/// left >= right.
template <class L, class R>
void assert_ge(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::GreaterOrEqual>(CheckMode::Stop, left, right, check);
}

/// Requires `matches(value)`; `pattern` is the text shown on the right.
template <class V, class Predicate>
void assert_matches(const V& value, Predicate&& matches, std::string_view pattern, CheckText check = {}) {
    check_detail::matches(CheckMode::Stop, value, std::forward<Predicate>(matches), pattern, check);
}

/// Requires a condition; the stop's message is `message`.
inline void assert_true(bool condition, std::string_view message,
                        std::source_location location = std::source_location::current()) {
    if (!condition) fail_check(CheckMode::Stop, std::string(message), location);
}

/// The value held by `result`, or a stop with the value-extraction message.
template <class T>
T value_or_stop(Result<T> result, std::source_location location = std::source_location::current()) {
    if (!result) stop_check(value_extraction_message(result.error()), location);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class L, class R>
void expect_eq(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::Equal>(CheckMode::Record, left, right, check);
}
template <class L, class R>
void expect_ne(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::NotEqual>(CheckMode::Record, left, right, check);
}
template <class L, class R>
void expect_lt(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::Less>(CheckMode::Record, left, right, check);
}
template <class L, class R>
void expect_le(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::LessOrEqual>(CheckMode::Record, left, right, check);
}
template <class L, class R>
void expect_gt(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::Greater>(CheckMode::Record, left, right, check);
}
template <class L, class R>
void expect_ge(const L& left, const R& right, CheckText check = {}) {
    check_detail::compare<check_detail::Comparison::GreaterOrEqual>(CheckMode::Record, left, right, check);
}
template <class V, class Predicate>
void expect_matches(const V& value, Predicate&& matches, std::string_view pattern, CheckText check = {}) {
    check_detail::matches(CheckMode::Record, value, std::forward<Predicate>(matches), pattern, check);
}
inline void expect_true(bool condition, std::string_view message,
                        std::source_location location = std::source_location::current()) {
    if (!condition) fail_check(CheckMode::Record, std::string(message), location);
}

}  // namespace orrin
