/*
 * Measures how far apart two floats are in representable steps, and words the failures of the near
 * checks. Each float's bits become an unsigned position on one ordered line, so that a distance is
 * a plain subtraction of positions.
 */
#include "checks/checks_float.h"

#include <bit>
#include <cmath>
#include <limits>


namespace orrin::check_detail {
namespace {

/// Maps a float's bits onto a line where neighbouring values are neighbours
/// and -0 meets +0: negative values count down from the middle.
template <class Unsigned, class Float>
Unsigned ordered_bits(Float value) {
    // With 32 bits both zeros land on 0x80000000; the smallest positive float lands on 0x80000001
    // and the smallest negative one on 0x7fffffff, so those two are 2 apart.
    const auto bits = std::bit_cast<Unsigned>(value);
    constexpr Unsigned sign = Unsigned{1} << (sizeof(Unsigned) * 8 - 1);
    return (bits & sign) != 0 ? sign - (bits & ~sign) : sign + bits;
}

template <class Unsigned, class Float>
std::uint64_t distance_of(Float left, Float right) {
    // NaN bit patterns would also get positions, so they are caught first; no other pair reaches
    // this maximum, not even the two infinities.
    if (std::isnan(left) || std::isnan(right)) return std::numeric_limits<std::uint64_t>::max();
    const Unsigned a = ordered_bits<Unsigned>(left);
    const Unsigned b = ordered_bits<Unsigned>(right);
    // The smaller position is subtracted from the larger because an unsigned difference would
    // otherwise wrap.
    return a > b ? a - b : b - a;
}

}  // namespace

std::uint64_t ulp_distance(double left, double right) { return distance_of<std::uint64_t>(left, right); }
std::uint64_t ulp_distance(float left, float right) { return distance_of<std::uint32_t>(left, right); }

std::string equality_check_message_near(std::string left, std::string right, std::string distance,
                                        const CheckText& check) {
    std::string explanation = check.explanation ? std::string(*check.explanation) + "; " + distance : distance;
    return equality_check_message("near", left, right, explanation);
}

}  // namespace orrin::check_detail
