#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "check_failure.h"
#include "../runtime/stop.h"
#include "type_name.h"

// Checks on what a callable throws. A stop raised inside the callable (a
// failed check) is not an exception these checks look at: it goes on stopping
// the test, its report already written.
//
//   assertion `throws std::out_of_range` failed
//    thrown: std::invalid_argument: "stoi"

namespace orrin {

namespace check_detail {

/// "TYPE: \"what()\"" for the exception being handled (a std::exception), or
/// its type alone. Call only inside a handler.
std::string describe_current_exception();

std::string throws_message(std::string_view expected_type, std::optional<std::string_view> what_contains,
                           std::string_view thrown);
std::string no_throw_message(std::string_view thrown);

template <class E>
bool what_contains(const E& error, std::string_view text) {
    if constexpr (requires { std::string_view(error.what()); }) {
        return std::string_view(error.what()).find(text) != std::string_view::npos;
    } else {
        return false;
    }
}

template <class E, class F>
void throws(CheckMode mode, F&& callable, std::optional<std::string_view> what_text,
            const std::source_location& location) {
    static_assert(!std::is_same_v<std::remove_cvref_t<E>, Stop>,
                  "assert_throws<orrin::Stop>: a failed check inside the callable already fails the test");
    std::string thrown = "nothing";
    try {
        static_cast<void>(std::forward<F>(callable)());
    } catch (const Stop&) {
        throw;
    } catch (const std::remove_cvref_t<E>& error) {
        if (!what_text || what_contains(error, *what_text)) return;
        thrown = describe_current_exception();
    } catch (...) {
        thrown = describe_current_exception();
    }
    fail_check(mode, throws_message(type_name<std::remove_cvref_t<E>>(), what_text, thrown), location);
}

template <class F>
void no_throw(CheckMode mode, F&& callable, const std::source_location& location) {
    std::string thrown;
    try {
        static_cast<void>(std::forward<F>(callable)());
        return;
    } catch (const Stop&) {
        throw;
    } catch (...) {
        thrown = describe_current_exception();
    }
    fail_check(mode, no_throw_message(thrown), location);
}

}  // namespace check_detail

/// `callable()` throws an E (or a type derived from it).
template <class E, class F>
void assert_throws(F&& callable, std::source_location location = std::source_location::current()) {
    check_detail::throws<E>(CheckMode::Stop, std::forward<F>(callable), std::nullopt, location);
}
/// `callable()` throws an E whose what() contains `what_contains`.
template <class E, class F>
void assert_throws(F&& callable, std::string_view what_contains,
                   std::source_location location = std::source_location::current()) {
    check_detail::throws<E>(CheckMode::Stop, std::forward<F>(callable), what_contains, location);
}
/// `callable()` returns without throwing.
template <class F>
void assert_no_throw(F&& callable, std::source_location location = std::source_location::current()) {
    check_detail::no_throw(CheckMode::Stop, std::forward<F>(callable), location);
}

template <class E, class F>
void expect_throws(F&& callable, std::source_location location = std::source_location::current()) {
    check_detail::throws<E>(CheckMode::Record, std::forward<F>(callable), std::nullopt, location);
}
template <class E, class F>
void expect_throws(F&& callable, std::string_view what_contains,
                   std::source_location location = std::source_location::current()) {
    check_detail::throws<E>(CheckMode::Record, std::forward<F>(callable), what_contains, location);
}
template <class F>
void expect_no_throw(F&& callable, std::source_location location = std::source_location::current()) {
    check_detail::no_throw(CheckMode::Record, std::forward<F>(callable), location);
}

}  // namespace orrin
