/*
 * Parses decimal text strictly, with no handling of locale, blanks or other bases, and gives each
 * reason for failure a fixed wording.
 */
#include "runtime/number.h"

namespace orrin {

std::string_view describe(NumberError error) {
    switch (error) {
        case NumberError::Empty:
            return "cannot parse integer from empty string";
        case NumberError::InvalidDigit:
            return "invalid digit found in string";
        case NumberError::TooLarge:
            return "number too large to fit in target type";
    }
    // Only a value that is none of the enumerators gets here.
    return "invalid digit found in string";
}

std::expected<std::uint64_t, NumberError> parse_unsigned_number(std::string_view text) {
    if (text.empty()) return std::unexpected(NumberError::Empty);
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone sign has no digit at all: that is an invalid digit, not an empty text.
    if (digits.empty()) return std::unexpected(NumberError::InvalidDigit);
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(NumberError::InvalidDigit);
        // Either step can overflow: 18446744073709551616 survives the multiplication as
        // 18446744073709551610 and fails on adding 6, while twenty nines already fail when
        // 9999999999999999999 is multiplied by ten.
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::unexpected(NumberError::TooLarge);
        }
    }
    return value;
}

}  // namespace orrin
