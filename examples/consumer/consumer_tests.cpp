#include <cstdint>
#include <vector>

#include "runner/test.h"

namespace checksum {

std::uint32_t sum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t total = 0;
    for (std::uint8_t byte : bytes) total += byte;
    return total;
}

ORRIN_TEST(sums_every_byte) {
    orrin::assert_eq(sum({1, 2, 3}), 6u);
    return {};
}

ORRIN_TEST(empty_input_sums_to_zero) {
    orrin::assert_eq(sum({}), 0u);
    return {};
}

ORRIN_TEST(refuses_nothing_yet, orrin::ignore("the refusal is not written yet")) {
    return orrin::Result<void>(std::unexpected(orrin::ErrorValue("not written")));
}

ORRIN_TEST(overflowing_multiply_stops, orrin::should_fail("attempt to multiply with overflow")) {
    orrin::checked_mul<std::uint32_t>(0x10000, 0x10000);
    return {};
}

ORRIN_BENCH(sum_of_a_kibibyte) {
    std::vector<std::uint8_t> bytes(1024, 7);
    timer.set_bytes(bytes.size());
    timer.iter([&] { orrin::assert_ne(sum(bytes), 0u); });
    return {};
}

}  // namespace checksum

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
