// The randomized logical-order test of the binding packer, and the program entry.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "packer.h"
#include "runner/test.h"

namespace tests {

/// A small, fast generator whose sequence is fixed bit for bit by its seed, so
/// that a randomized test checks the same cases on every run.
class SeededGenerator {
public:
    explicit SeededGenerator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next_u64() {
        state_ += 0x2D358DCCAA6C78A5;
        const __uint128_t product = static_cast<__uint128_t>(state_) * (state_ ^ 0x8BB84B93962EACC9);
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }

    /// Uniform in 0 .. n-1 (n >= 1), by multiplying and rejecting the biased low products.
    std::uint64_t below(std::uint64_t n) {
        __uint128_t product = static_cast<__uint128_t>(next_u64()) * n;
        if (static_cast<std::uint64_t>(product) < n) {
            const std::uint64_t threshold = (0 - n) % n;
            while (static_cast<std::uint64_t>(product) < threshold) {
                product = static_cast<__uint128_t>(next_u64()) * n;
            }
        }
        return static_cast<std::uint64_t>(product >> 64);
    }

    /// Uniform in low ..= high (low <= high).
    std::uint64_t in_range(std::uint64_t low, std::uint64_t high) {
        if (low == 0 && high == ~std::uint64_t{0}) return next_u64();
        return low + below(high - low + 1);
    }

    /// Shuffles `list` walking forward: element i swaps with one drawn from 0 ..= i.
    /// The walk from the end would give other permutations for the same draws.
    template <class T>
    void permute(std::span<T> list) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            const std::size_t j = in_range(0, i);
            std::swap(list[i], list[j]);
        }
    }

private:
    std::uint64_t state_;
};

/// "logical_" as one big-endian number.
inline constexpr std::uint64_t logical_order_seed = 0x6C6F676963616C5F;
inline constexpr int logical_order_iterations = 256;

/// The logical-order check over 256 seeded bindings whose slices sit on randomly
/// permuted physical tiles, each slice holding one element. `pack` is called as
/// packed_binding is; a failed check stops, a packing error is returned as it is.
template <class Pack>
orrin::Result<void> values_follow_logical_slice_order(Pack&& pack) {
    SeededGenerator random(logical_order_seed);
    for (int iteration = 0; iteration < logical_order_iterations; ++iteration) {
        const orrin::Result<std::uint32_t> count = orrin::narrow<std::uint32_t>(random.in_range(1, 128));
        if (!count) return std::unexpected(count.error());
        std::vector<std::uint32_t> physical(*count);
        std::iota(physical.begin(), physical.end(), std::uint32_t{0});
        random.permute(std::span<std::uint32_t>(physical));

        Binding binding{"mapped", "f16", {*count}, {}};
        binding.slices.reserve(*count);
        for (std::uint32_t i = 0; i < *count; ++i) {
            binding.slices.push_back(RegionSlice{physical[i], 0x100000, orrin::checked_mul<std::uint64_t>(2, i), 2});
        }

        auto image = pack(binding, [](std::uint16_t logical_tile, std::uint32_t, std::uint32_t) -> ElementValue {
            return logical_tile;
        });
        if (!image) return std::unexpected(std::move(image).error());

        const std::span<const std::uint8_t> bytes(*image);
        for (std::size_t logical = 0; logical < bytes.size() / 2; ++logical) {
            const auto value_read =
                static_cast<std::uint16_t>(bytes[2 * logical] | (unsigned{bytes[2 * logical + 1]} << 8));
            orrin::assert_eq(value_read, logical % 65536);
        }
    }
    return {};
}

ORRIN_TEST(randomized_binding_values_follow_logical_slice_order) {
    return values_follow_logical_slice_order(
        [](const Binding& binding, auto&& value) { return packed_binding(binding, std::forward<decltype(value)>(value)); });
}

}  // namespace tests

#ifndef ORRIN_TESTS_NO_ENTRY
// This program's failure reports are compared byte for byte elsewhere: they
// keep their fixed shape, without the details added for other suites.
int main(int argc, char** argv) {
    orrin::show_report_details(false);
    return orrin::test_main(argc, argv);
}
#endif
