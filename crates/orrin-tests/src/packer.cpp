/*
 * Builds the allocation error's text; its 24-character buffer fits any 64-bit total, at most 20
 * digits.
 */
#include "packer.h"

#include <charconv>

orrin::ErrorValue image_allocation_failure(std::uint64_t total) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, total).ptr;
    return orrin::ErrorValue("cannot allocate a packed image of " + std::string(digits, end) + " bytes");
}
