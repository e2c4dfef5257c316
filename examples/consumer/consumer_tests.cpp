#include <cstdint>
#include <string_view>
#include <vector>

#include <orrin/runner/test.h>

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

namespace build {

// The project declares C++20; linking orrin::runner raised it.
static_assert(__cplusplus > 202002L);

// The runner shows test positions from the project's root without rewriting
// __FILE__ in the project's own code.
ORRIN_TEST(file_macro_is_left_alone) {
    orrin::assert_eq(std::string_view(__FILE__), std::string_view(CONSUMER_SOURCE_FILE));
    return {};
}

}  // namespace build

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
