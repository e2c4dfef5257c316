// The binding packer, its randomized logical-order test and the program entry.

#include <algorithm>
#include <bit>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "byte_image.h"
#include "crates/orrin-package/src/lib.h"
#include "runner/test.h"

using orrin::package::Binding;
using orrin::package::RegionSlice;

/// What a value function gives for one element: its 16 bits, or an error.
using ElementValue = orrin::Result<std::uint16_t>;

/// Called with (logical_tile, linear, elements) for every element of a slice.
template <class F>
concept ValueFunction = std::same_as<std::invoke_result_t<F&, std::uint16_t, std::uint32_t, std::uint32_t>, ElementValue>;

inline orrin::ErrorValue image_allocation_failure(std::uint64_t total) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, total).ptr;
    return orrin::ErrorValue("cannot allocate a packed image of " + std::string(digits, end) + " bytes");
}

/// `bits` laid out in memory low byte first.
inline std::uint16_t little_endian(std::uint16_t bits) {
    return std::endian::native == std::endian::little ? bits : std::byteswap(bits);
}

/// The packed host image of `binding`: as long as the furthest slice end, zero
/// where no slice lies, and every element holding, little-endian, what `value`
/// gives for its slice's position in the list (never for its physical tile).
/// The value function's error is returned as it is.
template <ValueFunction F>
orrin::Result<ByteImage> packed_binding(const Binding& binding, F&& value) {
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    // Local copies throughout: the image's bytes may alias anything, so the
    // compiler would otherwise reload every field after every store.
    const std::span<const RegionSlice> slices(binding.slices);

    // Every check of this walk comes before the first value is asked for.
    std::uint64_t total = 0;
    for (const RegionSlice& slice : slices) total = std::max(total, orrin::checked_add(slice.file_offset, slice.size));
    if (slices.empty()) return std::unexpected(orrin::ErrorValue("binding has no slices"));

    std::optional<ByteImage> image = ByteImage::zeroed(total);
    if (!image) return std::unexpected(image_allocation_failure(total));

    std::uint8_t* const bytes = image->data();
    for (std::size_t position = 0; position < slices.size(); ++position) {
        const std::uint64_t file_offset = slices[position].file_offset;
        const std::uint64_t size = slices[position].size;
        if (size == 0) continue;
        if (size % 2 != 0) return std::unexpected(orrin::ErrorValue("binding " + binding.name + " has a non-F16 slice"));
        std::uint32_t elements = 0;
        if (auto narrowed = orrin::narrow<std::uint32_t>(size / 2)) {
            elements = *narrowed;
        } else {
            return std::unexpected(std::move(narrowed).error());
        }
        std::uint16_t logical_tile = 0;
        if (auto narrowed = orrin::narrow<std::uint16_t>(position)) {
            logical_tile = *narrowed;
        } else {
            return std::unexpected(std::move(narrowed).error());
        }

        std::uint8_t* const out = bytes + file_offset;
        std::uint32_t linear = 0;
        // Whole blocks are stored at once so that a simple value function
        // compiles to vector code; a block cut short by an error is never
        // stored, and the image is dropped then anyway.
        constexpr std::uint32_t block = 16;
        for (; elements - linear >= block; linear += block) {
            std::uint16_t values[block];
            for (std::uint32_t k = 0; k < block; ++k) {
                ElementValue bits = value(logical_tile, linear + k, elements);
                if (!bits) return std::unexpected(std::move(bits).error());
                values[k] = little_endian(*bits);
            }
            std::memcpy(out + 2 * std::size_t{linear}, values, sizeof values);
        }
        for (; linear < elements; ++linear) {
            ElementValue bits = value(logical_tile, linear, elements);
            if (!bits) return std::unexpected(std::move(bits).error());
            const std::uint16_t stored = little_endian(*bits);
            std::memcpy(out + 2 * std::size_t{linear}, &stored, sizeof stored);
        }
    }
    return std::move(*image);
}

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
int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
#endif
