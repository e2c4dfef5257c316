#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace orrin {

/// Why a text is not an unsigned 64-bit decimal number.
enum class NumberError { Empty, InvalidDigit, TooLarge };

/// "cannot parse integer from empty string", "invalid digit found in string" or
/// "number too large to fit in target type".
std::string_view describe(NumberError error);

/// An optional single leading "+", then one or more digits 0-9, nothing else,
/// at most 18446744073709551615. The characters are examined left to right and
/// the first problem decides the error.
std::expected<std::uint64_t, NumberError> parse_unsigned_number(std::string_view text);

}  // namespace orrin
