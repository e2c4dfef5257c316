/*
 * Checks the digits of DecimalDigits at the ends of its range and between them.
 */
#include "runtime/decimal_digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace orrin {
namespace {

TEST(DecimalDigitsTest, WritesEveryDigitOnce) {
    struct Case {
        std::uint64_t value;
        std::string_view expected;
    };
    // Zero must still give one digit, and UINT64_MAX has 20, which fills the whole buffer.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {1'000'000'007, "1000000007"},
        {UINT64_MAX, "18446744073709551615"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(DecimalDigits(row.value).view(), row.expected);
    }
}

}  // namespace
}  // namespace orrin
