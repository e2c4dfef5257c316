#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "debug_text.h"
#include "error_value.h"
#include "stop.h"

// Checks for test code. A failed check is a stop located at the check's call.

namespace orrin {

/// The message of a failed comparison: "assertion `left OP right` failed",
/// an optional ": explanation", then the two debug renderings on their own lines.
std::string equality_check_message(std::string_view op, std::string_view left, std::string_view right,
                                   std::optional<std::string_view> explanation = std::nullopt);

/// The message of a value demanded from a result that holds an error.
std::string value_extraction_message(const ErrorValue& error);

struct CheckText {
    std::optional<std::string_view> explanation;
    std::source_location location;

    CheckText(std::source_location loc = std::source_location::current()) : location(loc) {}
    CheckText(const char* text, std::source_location loc = std::source_location::current())
        : explanation(text), location(loc) {}
    CheckText(std::string_view text, std::source_location loc = std::source_location::current())
        : explanation(text), location(loc) {}
};

template <class L, class R>
void assert_eq(const L& left, const R& right, CheckText check = {}) {
    using orrin::debug_render;
    if (!(left == right)) {
        raise_stop(equality_check_message("==", debug_render(left), debug_render(right), check.explanation),
                   check.location);
    }
}

template <class L, class R>
void assert_ne(const L& left, const R& right, CheckText check = {}) {
    using orrin::debug_render;
    if (!(left != right)) {
        raise_stop(equality_check_message("!=", debug_render(left), debug_render(right), check.explanation),
                   check.location);
    }
}

/// Requires `matches(value)`; `pattern` is the text shown on the right.
template <class V, class Predicate>
void assert_matches(const V& value, Predicate&& matches, std::string_view pattern, CheckText check = {}) {
    using orrin::debug_render;
    if (!std::forward<Predicate>(matches)(value)) {
        raise_stop(equality_check_message("matches", debug_render(value), pattern, check.explanation),
                   check.location);
    }
}

/// Requires a condition; the stop's message is `message`.
inline void assert_true(bool condition, std::string_view message,
                        std::source_location location = std::source_location::current()) {
    if (!condition) raise_stop(std::string(message), location);
}

/// The value held by `result`, or a stop with the value-extraction message.
template <class T>
T value_or_stop(Result<T> result, std::source_location location = std::source_location::current()) {
    if (!result) raise_stop(value_extraction_message(result.error()), location);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace orrin
