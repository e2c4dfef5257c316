#pragma once

#include <concepts>
#include <limits>
#include <source_location>
#include <utility>

#include "check_failure.h"
#include "../runtime/error_value.h"

namespace orrin {

/// a + b, or a stop with "attempt to add with overflow".
template <std::unsigned_integral T>
T checked_add(T a, T b, std::source_location location = std::source_location::current()) {
    T sum;
    if (__builtin_add_overflow(a, b, &sum)) stop_check("attempt to add with overflow", location);
    return sum;
}

/// a * b, or a stop with "attempt to multiply with overflow".
template <std::unsigned_integral T>
T checked_mul(T a, T b, std::source_location location = std::source_location::current()) {
    T product;
    if (__builtin_mul_overflow(a, b, &product)) stop_check("attempt to multiply with overflow", location);
    return product;
}

/// The one checked integer narrowing: the value in To, or the conversion failure.
template <std::integral To, std::integral From>
Result<To> narrow(From value) {
    if (!std::in_range<To>(value)) return std::unexpected(conversion_failure());
    return static_cast<To>(value);
}

}  // namespace orrin
