#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "check_context.h"
#include "check_expression.h"
#include "check_failure.h"
#include "checks_contains.h"
#include "checks_float.h"
#include "checks_throws.h"
#include "checks_throws_any.h"
#include "death_checks.h"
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

/// A C string: a pointer to characters or an array of them.
template <class T>
concept c_string = (std::is_pointer_v<T> && render_detail::character<std::remove_cv_t<std::remove_pointer_t<T>>>) ||
                   (std::is_array_v<T> && render_detail::character<std::remove_cv_t<std::remove_extent_t<T>>>);

/// `left OP right`; integers compare by value whatever their signedness.
template <Comparison Op, class L, class R>
bool holds(const L& left, const R& right) {
    static_assert(!(c_string<L> && c_string<R>),
                  "a check compares two C strings: `==` on them compares addresses while a report shows their "
                  "text; wrap one side in std::string_view to compare the text, or cast both to const void* to "
                  "compare the addresses");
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

/// The rendering of `value` as compared with a value of type Other: a
/// character pointer compared with another pointer was compared as an address,
/// so it shows as one.
template <class T, class Other>
std::string compared_rendering(const T& value) {
    if constexpr (c_string<T> && std::is_pointer_v<T> && std::is_pointer_v<Other>) {
        return debug_rendering(static_cast<const volatile void*>(value));
    } else {
        return debug_rendering(value);
    }
}

template <Comparison Op, class L, class R>
void compare(CheckMode mode, const L& left, const R& right, const CheckText& check) {
    if (holds<Op>(left, right)) return;
    fail_check(mode,
               equality_check_message(operator_text(Op), compared_rendering<L, R>(left),
                                      compared_rendering<R, L>(right), check.explanation),
               check.location);
}

template <class V, class Predicate>
void matches(CheckMode mode, const V& value, Predicate&& predicate, std::string_view pattern,
             const CheckText& check) {
    if (std::forward<Predicate>(predicate)(value)) return;
    fail_check(mode, equality_check_message("matches", debug_rendering(value), pattern, check.explanation),
               check.location);
}

/// The message of a boolean check that found `condition`: the explanation
/// when given, else what was expected and found.
std::string truth_message(bool expected, std::optional<std::string_view> explanation);

inline void truth(CheckMode mode, bool condition, bool expected, const CheckText& check) {
    if (condition != expected) fail_check(mode, truth_message(expected, check.explanation), check.location);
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

/// Requires a true condition; the message is the text given, else "expected true, was false".
template <class Condition>
void assert_true(const Condition& condition, CheckText check = {}) {
    check_detail::truth(CheckMode::Stop, static_cast<bool>(condition), true, check);
}
/// Requires a false condition; the message is the text given, else "expected false, was true".
template <class Condition>
void assert_false(const Condition& condition, CheckText check = {}) {
    check_detail::truth(CheckMode::Stop, static_cast<bool>(condition), false, check);
}

/// The value held by `result`, or a stop with the value-extraction message.
template <class T>
T value_or_stop(Result<T> result, std::source_location location = std::source_location::current()) {
    if (!result) stop_check(value_extraction_message(result.error()), location);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

/// The value held by an expected of any error type, or a stop whose message
/// shows the error in its debug rendering (what the code said went wrong).
template <class T, class E>
    requires(!std::same_as<E, ErrorValue>)
T value_or_stop(std::expected<T, E> result, std::source_location location = std::source_location::current()) {
    if (!result) stop_check("called value_or_stop on a result holding an error: " + debug_rendering(result.error()), location);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

/// The value held by `value`, or a stop saying the optional was empty.
template <class T>
T value_or_stop(std::optional<T> value, std::source_location location = std::source_location::current()) {
    if (!value) stop_check("called value_or_stop on an empty optional", location);
    return std::move(*value);
}

/// The error held by `result`, or a stop that shows the value it held instead:
/// the check for code that must refuse its input.
template <class T, class E>
E error_or_stop(std::expected<T, E> result, std::source_location location = std::source_location::current()) {
    if (result) {
        std::string message = "called error_or_stop on a result holding a value";
        if constexpr (!std::is_void_v<T>) message += ": " + debug_rendering(*result);
        stop_check(std::move(message), location);
    }
    return std::move(result.error());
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
template <class Condition>
void expect_true(const Condition& condition, CheckText check = {}) {
    check_detail::truth(CheckMode::Record, static_cast<bool>(condition), true, check);
}
template <class Condition>
void expect_false(const Condition& condition, CheckText check = {}) {
    check_detail::truth(CheckMode::Record, static_cast<bool>(condition), false, check);
}

}  // namespace orrin
