#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
// <string> brings std::begin, std::end, std::distance and the iterator concepts
// without <iterator>, which would add to the compile time of every test file.
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "../runtime/debug_text.h"
#include "type_name.h"

// The debug rendering of any value, as failed checks show it: one name,
// debug_rendering, for the three ways in.
//
//   - orrin::debug_rendering(value) renders any value;
//   - a `std::string debug_rendering(const T&)` in T's namespace, found by
//     argument-dependent lookup, is T's own rendering (for your own types);
//   - a specialisation of orrin::DebugRendering is T's own rendering too (for
//     types you cannot add a function beside, such as those of std):
//
//       template <>
//       struct orrin::DebugRendering<std::chrono::seconds> {
//           std::string operator()(const std::chrono::seconds& value) const;
//       };
//
// A type's own rendering comes first, looked up when a check is instantiated
// and so whatever the order of declarations and includes; the specialisation
// wins when a type has both. orrin::debug_rendering is an object, not a
// function: argument-dependent lookup passes over objects, so it is never
// taken for the own rendering of a type of namespace orrin.
//
// Otherwise, in this order: bool as true/false; char debug-quoted; other
// integers in decimal; floating point as the shortest text that reads back
// ("0.1", "1e+300", "-0", "inf", "NaN"); strings debug-quoted; an enum as its
// type's name and underlying value ("Color(2)"); nullptr and null pointers as
// "nullptr", other pointers and smart pointers as their address;
// optional as Some(..)/None; expected as Ok(..)/Err(..); a variant as the value
// it holds; anything with an operator<< to std::ostream through it; ranges as
// [a, b], sets as {a, b}, maps as {k: v} (the first 32 elements, then how many
// more); pairs and tuples as (a, b); anything else as its type's name, size and
// first bytes.

namespace orrin {

/// The specialisation point for a type's rendering (see above).
template <class T>
struct DebugRendering;

class ErrorValue;
/// An error value as its debug rendering, debug-quoted.
template <>
struct DebugRendering<ErrorValue> {
    std::string operator()(const ErrorValue& error) const;
};

namespace render_detail {

// Hides orrin::debug_rendering from ordinary lookup: a call below finds only
// what argument-dependent lookup finds in the value's own namespaces.
void debug_rendering() = delete;

template <class T>
concept specialised = requires(const T& value) {
    { DebugRendering<T>{}(value) } -> std::convertible_to<std::string>;
};

template <class T>
concept own_rendering = requires(const T& value) {
    { debug_rendering(value) } -> std::convertible_to<std::string>;
};

template <class T>
concept character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
                    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <class T>
concept text = std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept char_array = std::is_array_v<T> && std::same_as<std::remove_cv_t<std::remove_extent_t<T>>, char>;

template <class T>
concept pointer_like = requires(const T& value) {
    typename T::element_type;
    { value.get() } -> std::convertible_to<const volatile void*>;
};

template <class T>
concept expected_like = requires(const T& value) {
    { value.has_value() } -> std::convertible_to<bool>;
    value.error();
};

template <class T>
concept optional_like = !expected_like<T> && requires(const T& value) {
    typename T::value_type;
    { value.has_value() } -> std::convertible_to<bool>;
    *value;
};

template <class T>
struct is_unexpected : std::false_type {};
template <class E>
struct is_unexpected<std::unexpected<E>> : std::true_type {};

template <class T>
concept variant_like = requires { std::variant_size<T>::value; };

template <class T>
concept streamable = requires(std::ostream& stream, const T& value) { stream << value; };

template <class T>
concept iterable = requires(const T& range) {
    std::begin(range);
    std::end(range);
};

template <class T>
using element_of = std::remove_cvref_t<decltype(*std::begin(std::declval<const T&>()))>;

/// A range whose elements are not of its own type (a path is a range of paths).
template <class T>
concept range = iterable<T> && !std::same_as<element_of<T>, T>;

template <class T>
concept map_like = range<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

template <class T>
concept set_like = range<T> && !map_like<T> && requires { typename T::key_type; };

template <class T>
concept tuple_like = requires { std::tuple_size<T>::value; };

/// Elements a range shows before it says how many more there are.
inline constexpr std::size_t shown_elements = 32;

std::string floating(double value);
std::string floating(float value);
std::string floating(long double value);
std::string address(std::uintptr_t value);
std::string enumeration(std::string type, std::string underlying);
std::string bytes_of(std::string type, const void* data, std::size_t size);
std::string streamed(void (*write)(std::ostream&, const void*), const void* value);
/// ", ... N more" (or ", ..." when N is not known) after the shown elements.
void append_elided(std::string& out, std::optional<std::size_t> more);

template <class T>
void stream_value(std::ostream& stream, const void* value) {
    stream << *static_cast<const T*>(value);
}

template <class T>
void append(std::string& out, const T& value);

template <class Range>
void append_range(std::string& out, const Range& range, char open, char close) {
    out += open;
    std::size_t count = 0;
    auto it = std::begin(range);
    const auto end = std::end(range);
    for (; it != end && count < shown_elements; ++it, ++count) {
        if (count > 0) out += ", ";
        const element_of<Range>& element = *it;
        if constexpr (map_like<Range>) {
            append(out, element.first);
            out += ": ";
            append(out, element.second);
        } else {
            append(out, element);
        }
    }
    if (it != end) {
        std::optional<std::size_t> more;
        if constexpr (std::forward_iterator<decltype(it)>) more = static_cast<std::size_t>(std::distance(it, end));
        append_elided(out, more);
    }
    out += close;
}

template <class Tuple, std::size_t... I>
void append_tuple(std::string& out, const Tuple& tuple, std::index_sequence<I...>) {
    using std::get;
    out += '(';
    ((out += (I == 0 ? "" : ", "), append(out, get<I>(tuple))), ...);
    out += ')';
}

template <class T>
void append(std::string& out, const T& value) {
    if constexpr (specialised<T>) {
        out += DebugRendering<T>{}(value);
    } else if constexpr (own_rendering<T>) {
        out += debug_rendering(value);
    } else if constexpr (std::same_as<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::same_as<T, char>) {
        out += debug_quoted(std::string_view(&value, 1));
    } else if constexpr (character<T>) {
        out += std::to_string(static_cast<std::uint32_t>(value));
    } else if constexpr (std::integral<T>) {
        out += std::to_string(value);
    } else if constexpr (std::floating_point<T>) {
        out += floating(value);
    } else if constexpr (std::same_as<T, std::nullptr_t> || std::same_as<T, std::nullopt_t>) {
        out += std::same_as<T, std::nullptr_t> ? "nullptr" : "None";
    } else if constexpr (char_array<T>) {
        const std::string_view whole(value, std::extent_v<T>);
        out += debug_quoted(whole.substr(0, whole.find('\0')));
    } else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const char*>) {
        out += value == nullptr ? std::string("nullptr") : debug_quoted(value);
    } else if constexpr (text<T>) {
        out += debug_quoted(std::string_view(value));
    } else if constexpr (std::is_enum_v<T>) {
        std::string underlying;
        append(underlying, std::to_underlying(value));
        out += enumeration(type_name<T>(), std::move(underlying));
    } else if constexpr (std::is_pointer_v<T>) {
        out += value == nullptr ? std::string("nullptr") : address(std::bit_cast<std::uintptr_t>(value));
    } else if constexpr (pointer_like<T>) {
        append(out, static_cast<const volatile void*>(value.get()));
    } else if constexpr (is_unexpected<T>::value) {
        out += "Err(";
        append(out, value.error());
        out += ')';
    } else if constexpr (expected_like<T>) {
        if (!value.has_value()) {
            out += "Err(";
            append(out, value.error());
        } else if constexpr (std::is_void_v<typename T::value_type>) {
            out += "Ok(";
        } else {
            out += "Ok(";
            append(out, *value);
        }
        out += ')';
    } else if constexpr (optional_like<T>) {
        if (value.has_value()) {
            out += "Some(";
            append(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (std::same_as<T, std::monostate>) {
        out += "monostate";
    } else if constexpr (variant_like<T>) {
        if (value.valueless_by_exception()) {
            out += "<valueless>";
        } else {
            std::visit([&out](const auto& held) { append(out, held); }, value);
        }
    } else if constexpr (std::is_array_v<T>) {
        append_range(out, value, '[', ']');
    } else if constexpr (streamable<T>) {
        out += streamed(&stream_value<T>, std::addressof(value));
    } else if constexpr (map_like<T> || set_like<T>) {
        append_range(out, value, '{', '}');
    } else if constexpr (range<T>) {
        append_range(out, value, '[', ']');
    } else if constexpr (tuple_like<T>) {
        append_tuple(out, value, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else {
        out += bytes_of(type_name<T>(), std::addressof(value), sizeof(T));
    }
}

/// What stands for a value whose rendering threw: the exception, described.
std::string unrenderable_placeholder();

struct Rendering {
    /// A rendering that throws gives a placeholder: a failed check still
    /// reports at its line, and an expectation still lets the test go on.
    template <class T>
    std::string operator()(const T& value) const {
        try {
            std::string out;
            append(out, value);
            return out;
        } catch (...) {
            return unrenderable_placeholder();
        }
    }
};

}  // namespace render_detail

/// The debug rendering of any value (see the top of this file).
inline constexpr render_detail::Rendering debug_rendering{};

}  // namespace orrin
