#pragma once

// The binding packer: a binding's slices laid out as one host image.

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "byte_image.h"
#include "crates/orrin-package/src/lib.h"
#include "checks/checked.h"
#include "runtime/error_value.h"

using orrin::package::Binding;
using orrin::package::RegionSlice;

/// What a value function gives for one element: its 16 bits, or an error.
using ElementValue = orrin::Result<std::uint16_t>;

/// Called with (logical_tile, linear, elements) for every element of a slice.
template <class F>
concept ValueFunction = std::same_as<std::invoke_result_t<F&, std::uint16_t, std::uint32_t, std::uint32_t>, ElementValue>;

/// The error of an image of `total` bytes that cannot be allocated.
orrin::ErrorValue image_allocation_failure(std::uint64_t total);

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
