#pragma once

#include <string_view>
#include <type_traits>

#include "check_failure.h"
#include "debug_rendering.h"

// assert_contains / expect_contains: a text holds a text or a character, or a
// range holds an element equal to the needle. Failures read
// "assertion `left contains right` failed" with both sides rendered.

namespace orrin {

namespace check_detail {

template <class T>
concept text_like = render_detail::text<T> || render_detail::char_array<T> ||
                    (std::is_pointer_v<T> && std::is_convertible_v<T, const char*>);

template <class T>
std::string_view as_text(const T& value) {
    if constexpr (render_detail::char_array<T>) {
        const std::string_view whole(value, std::extent_v<T>);
        return whole.substr(0, whole.find('\0'));
    } else if constexpr (std::is_pointer_v<T>) {
        return value == nullptr ? std::string_view() : std::string_view(value);
    } else {
        return std::string_view(value);
    }
}

// Named in the compiler's note when the elements cannot be compared with the needle.
template <class Element, class N>
inline constexpr bool elements_and_needle_have_no_operator_eq = false;

template <class H, class N>
bool contains(const H& haystack, const N& needle) {
    if constexpr (text_like<H> && (text_like<N> || std::same_as<N, char>)) {
        if constexpr (std::same_as<N, char>) {
            return as_text(haystack).find(needle) != std::string_view::npos;
        } else {
            return as_text(haystack).find(as_text(needle)) != std::string_view::npos;
        }
    } else if constexpr (render_detail::iterable<H>) {
        for (const auto& element : haystack) {
            if constexpr (requires { static_cast<bool>(element == needle); }) {
                if (static_cast<bool>(element == needle)) return true;
            } else {
                static_assert(elements_and_needle_have_no_operator_eq<std::remove_cvref_t<decltype(element)>, N>,
                              "assert_contains/expect_contains: the range's elements have no `element == needle` "
                              "for this needle (types in the note below); give them an operator==, or look for a value of "
                              "the element type");
            }
        }
        return false;
    } else {
        static_assert(render_detail::iterable<H>,
                      "assert_contains/expect_contains: the haystack is neither a text nor a range");
        return false;
    }
}

template <class H, class N>
void check_contains(CheckMode mode, const H& haystack, const N& needle, const CheckText& check) {
    if (contains(haystack, needle)) return;
    fail_check(mode,
               equality_check_message("contains", debug_rendering(haystack), debug_rendering(needle),
                                      check.explanation),
               check.location);
}

}  // namespace check_detail

/// `haystack` (a text, or any range) holds `needle` (a text or character, or
/// an element).
template <class H, class N>
void assert_contains(const H& haystack, const N& needle, CheckText check = {}) {
    check_detail::check_contains(CheckMode::Stop, haystack, needle, check);
}
template <class H, class N>
void expect_contains(const H& haystack, const N& needle, CheckText check = {}) {
    check_detail::check_contains(CheckMode::Record, haystack, needle, check);
}

}  // namespace orrin
