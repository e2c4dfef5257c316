/*
 * Compares numbers by absolute difference, by difference relative to the larger side, or by
 * representable steps between them. The public templates only choose the mode and pass their
 * arguments to one of three helpers, which return silently on success and otherwise build a
 * message and call fail_check. The first two accept mixed arithmetic types and compute in a common
 * floating type; the step count needs both sides in the same type, float or double.
 */
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "check_failure.h"
#include "debug_rendering.h"

// Floating-point checks: within an absolute tolerance, within a relative
// tolerance, and within a number of units in the last place (ULPs). They
// fail with "assertion `left near right` failed: " and the distance and
// tolerance as the explanatory text (after the check's own text, if any).

namespace orrin {

namespace check_detail {

// Joins the check's own text and `distance` with "; ", so the measured distance is shown even when
// the caller gave an explanation.
std::string equality_check_message_near(std::string left, std::string right, std::string distance,
                                        const CheckText& check);

/// How many representable values lie between the two (0 for +0 and -0);
/// the largest value for a NaN.
std::uint64_t ulp_distance(double left, double right);
// Counts in steps of float: 1.0f and the next float are 1 apart here, but would be 536870912 apart
// if widened to double.
std::uint64_t ulp_distance(float left, float right);

// Without <cmath>, which would add a tenth to the compile time of every test file.
template <class F>
constexpr bool is_nan(F value) {
    // NaN is the one value unequal to itself. This relies on IEEE comparison; options such as
    // -ffast-math let the compiler assume it is always false.
    return value != value;
}
template <class F>
constexpr F magnitude(F value) {
    // A NaN compares false and comes back unchanged, so it still fails the tolerance comparisons
    // that follow.
    return value < 0 ? -value : value;
}

// The type the comparison is computed in. The tolerance takes part too: two floats with a double
// tolerance are compared as doubles, and three ints also give double, so that no fraction is cut
// off.
template <class L, class R, class T>
using near_type = std::conditional_t<std::is_floating_point_v<std::common_type_t<L, R, T>>,
                                     std::common_type_t<L, R, T>, double>;

template <class L, class R, class T>
void near_absolute(CheckMode mode, const L& left, const R& right, const T& tolerance, const CheckText& check) {
    static_assert(std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>,
                  "assert_near/expect_near compare numbers");
    using F = near_type<L, R, T>;
    const F difference = magnitude(static_cast<F>(left) - static_cast<F>(right));
    // The equality test lets equal infinities pass, since their difference is NaN. With a NaN on
    // either side both tests are false and the check fails. For 5 and 3 with tolerance 1, the
    // difference 2 is over and is reported.
    if (static_cast<F>(left) == static_cast<F>(right) || difference <= static_cast<F>(tolerance)) return;
    fail_check(mode,
               equality_check_message_near(debug_rendering(left), debug_rendering(right),
                                           "difference " + debug_rendering(difference) + " is over the tolerance " +
                                               debug_rendering(tolerance),
                                           check),
               check.location);
}

template <class L, class R, class T>
void near_relative(CheckMode mode, const L& left, const R& right, const T& tolerance, const CheckText& check) {
    static_assert(std::is_arithmetic_v<L> && std::is_arithmetic_v<R> && std::is_arithmetic_v<T>,
                  "assert_near_relative/expect_near_relative compare numbers");
    using F = near_type<L, R, T>;
    const F a = static_cast<F>(left);
    const F b = static_cast<F>(right);
    // Must come before the division: two zeros would give 0/0, a NaN, and fail although they are
    // equal.
    if (a == b) return;
    // Dividing by the larger magnitude makes the result the same when the sides are swapped. 100
    // and 101 give 1/101, about 0.0099, which passes a tolerance of 0.01; zero against any other
    // finite value gives 1, however small that value is.
    const F relative = magnitude(a - b) / (magnitude(a) > magnitude(b) ? magnitude(a) : magnitude(b));
    if (relative <= static_cast<F>(tolerance)) return;
    fail_check(mode,
               equality_check_message_near(debug_rendering(left), debug_rendering(right),
                                           "relative difference " + debug_rendering(relative) +
                                               " is over the tolerance " + debug_rendering(tolerance),
                                           check),
               check.location);
}

template <class F>
void near_ulps(CheckMode mode, F left, F right, std::uint64_t max_ulps, const CheckText& check) {
    // The overload follows F, so floats are counted in float steps. For doubles, 1.0 and 1.0 +
    // 2^-50 are 4 steps apart, just within the default limit. Infinity is one step past the
    // largest finite value, so those two count as near.
    const std::uint64_t distance = ulp_distance(left, right);
    if (distance <= max_ulps) return;
    // A NaN's distance is a marker and not a count, so the report puts words in its place.
    const std::string distance_text =
        is_nan(left) || is_nan(right)
            ? std::string("NaN is near no value")
            : debug_rendering(distance) + " ULPs apart, over the tolerance of " + debug_rendering(max_ulps) + " ULPs";
    fail_check(mode, equality_check_message_near(debug_rendering(left), debug_rendering(right), distance_text, check),
               check.location);
}

// Limits the step checks to the two types that have a ulp_distance overload; long double is
// refused at the call.
template <class F>
concept ulp_float = std::same_as<F, float> || std::same_as<F, double>;

}  // namespace check_detail

/// |left - right| <= tolerance.
template <class L, class R, class T>
void assert_near(const L& left, const R& right, const T& tolerance, CheckText check = {}) {
    check_detail::near_absolute(CheckMode::Stop, left, right, tolerance, check);
}
/// |left - right| <= tolerance * max(|left|, |right|).
template <class L, class R, class T>
void assert_near_relative(const L& left, const R& right, const T& tolerance, CheckText check = {}) {
    check_detail::near_relative(CheckMode::Stop, left, right, tolerance, check);
}
/// Equal within `max_ulps` representable values (4 by default); NaN never is.
template <check_detail::ulp_float F>
void assert_float_eq(F left, std::type_identity_t<F> right, std::uint64_t max_ulps, CheckText check = {}) {
    // F is deduced from `left` alone, since type_identity_t keeps `right` out of deduction: with a
    // float on the left, a literal 1.0 is converted to float before the comparison.
    check_detail::near_ulps(CheckMode::Stop, left, right, max_ulps, check);
}
// Chosen when the third argument is a text or is left out; a number there selects the overload
// with an explicit limit.
template <check_detail::ulp_float F>
void assert_float_eq(F left, std::type_identity_t<F> right, CheckText check = {}) {
    check_detail::near_ulps(CheckMode::Stop, left, right, 4, check);
}

template <class L, class R, class T>
void expect_near(const L& left, const R& right, const T& tolerance, CheckText check = {}) {
    // Record mode lets the code after the call run even when the values are too far apart, so it
    // must not rely on their being near.
    check_detail::near_absolute(CheckMode::Record, left, right, tolerance, check);
}
template <class L, class R, class T>
void expect_near_relative(const L& left, const R& right, const T& tolerance, CheckText check = {}) {
    check_detail::near_relative(CheckMode::Record, left, right, tolerance, check);
}
template <check_detail::ulp_float F>
void expect_float_eq(F left, std::type_identity_t<F> right, std::uint64_t max_ulps, CheckText check = {}) {
    check_detail::near_ulps(CheckMode::Record, left, right, max_ulps, check);
}
template <check_detail::ulp_float F>
void expect_float_eq(F left, std::type_identity_t<F> right, CheckText check = {}) {
    // The default limit of 4 is written here and in assert_float_eq; change both together to keep
    // the two forms equally strict.
    check_detail::near_ulps(CheckMode::Record, left, right, 4, check);
}

}  // namespace orrin
