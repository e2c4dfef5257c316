/*
 * Pins down which texts the number parser accepts and which error it picks for the rest, using a
 * table of inputs, and then the exact wording of each error.
 */
#include "runtime/number.h"

#include <gtest/gtest.h>

#include <string>

namespace orrin {
namespace {

TEST(UnsignedNumber, ParsesOrGivesTheReason) {
    struct Row {
        std::string text;
        // Holds a number or a reason, so a single comparison covers both outcomes.
        std::expected<std::uint64_t, NumberError> expected;
    };
    // Leading zeros do not count towards the size, and the maximum passes with and without a sign.
    // The overflow rows fail at different steps: one past the maximum when its last digit is
    // added, the maximum with a zero appended when it is multiplied by ten.
    const Row rows[] = {
        {"0", 0},
        {"00", 0},
        {"+0", 0},
        {"8", 8},
        {"+8", 8},
        {"0042", 42},
        {"18446744073709551615", 18446744073709551615ULL},
        {"+18446744073709551615", 18446744073709551615ULL},
        {"", std::unexpected(NumberError::Empty)},
        {"+", std::unexpected(NumberError::InvalidDigit)},
        {"-", std::unexpected(NumberError::InvalidDigit)},
        {"-1", std::unexpected(NumberError::InvalidDigit)},
        {"++1", std::unexpected(NumberError::InvalidDigit)},
        {" 1", std::unexpected(NumberError::InvalidDigit)},
        {"1 ", std::unexpected(NumberError::InvalidDigit)},
        {"1_000", std::unexpected(NumberError::InvalidDigit)},
        {"0x10", std::unexpected(NumberError::InvalidDigit)},
        {"1e3", std::unexpected(NumberError::InvalidDigit)},
        {"\xd9\xa3", std::unexpected(NumberError::InvalidDigit)},  // ARABIC-INDIC DIGIT THREE
        {"18446744073709551616", std::unexpected(NumberError::TooLarge)},
        {"99999999999999999999", std::unexpected(NumberError::TooLarge)},
        {"184467440737095516150", std::unexpected(NumberError::TooLarge)},
        // Read left to right: the overflow comes before the stray letter.
        {"99999999999999999999x", std::unexpected(NumberError::TooLarge)},
        {"x99999999999999999999", std::unexpected(NumberError::InvalidDigit)},
    };
    for (const Row& row : rows) {
        // The quotes make an empty text or a stray blank visible in a failure message.
        SCOPED_TRACE("text \"" + row.text + "\"");
        // A success must match in value and a failure in its reason.
        EXPECT_EQ(parse_unsigned_number(row.text), row.expected);
    }
}

TEST(UnsignedNumber, DescribesEachError) {
    EXPECT_EQ(describe(NumberError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(describe(NumberError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(describe(NumberError::TooLarge), "number too large to fit in target type");
}

}  // namespace
}  // namespace orrin
