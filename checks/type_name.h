#pragma once

#include <string>
#include <string_view>

namespace orrin {

/// The name the compiler gives a template argument inside `pretty`, a
/// function's __PRETTY_FUNCTION__ rendered "... [with PARAMETER = NAME; ...]";
/// "{anonymous}::" is left out. `pretty` itself when the marker is missing.
std::string name_from_pretty_function(std::string_view pretty, std::string_view parameter);

namespace detail {
template <class T>
constexpr std::string_view pretty_function_of_type() {
    return __PRETTY_FUNCTION__;
}
}  // namespace detail

/// The readable name of T as the compiler writes it ("shapes::Color",
/// "std::vector<int>"), without run-time type information.
template <class T>
std::string type_name() {
    return name_from_pretty_function(detail::pretty_function_of_type<T>(), "T");
}

}  // namespace orrin
