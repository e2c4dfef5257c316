#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orrin {

/// The decimal digits of a number, made without allocating or locking, so
/// that a signal handler may write them.
class DecimalDigits {
public:
    explicit constexpr DecimalDigits(std::uint64_t value) {
        do {
            digits_[sizeof digits_ - 1 - count_++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    }
    constexpr std::string_view view() const { return {digits_ + sizeof digits_ - count_, count_}; }

private:
    char digits_[20] = {};
    std::size_t count_ = 0;
};

}  // namespace orrin
