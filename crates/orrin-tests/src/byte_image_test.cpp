/*
 * Checks ByteImage through its public calls: an image comes from `zeroed`, which gives an empty
 * optional when the size cannot be had, and is then written through `data()` and moved. Sizes
 * below and from `mapped_threshold` on are tried in turn, since large images must also start on a
 * multiple of it.
 */
#include "byte_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace {

TEST(ByteImageTest, StartsZeroedAtItsLengthOnEitherSideOfTheMappedThreshold) {
    constexpr std::size_t threshold = ByteImage::mapped_threshold;
    const std::size_t sizes[] = {0, 1, 4095, threshold - 1, threshold, threshold + 3, 3 * threshold + 1};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::optional<ByteImage> image = ByteImage::zeroed(size);
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), size);
        EXPECT_TRUE(std::all_of(image->begin(), image->end(), [](std::uint8_t byte) { return byte == 0; }));
        // An empty image has no first or last byte to write.
        if (size == 0) continue;
        image->data()[0] = 1;
        image->data()[size - 1] = 2;
        if (size >= threshold) {
            // Huge pages can only back a 2 MiB-aligned range.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->data()) % threshold, 0u);
        }
    }
}

TEST(ByteImageTest, RefusesSizesNoMemoryCanHold) {
    // Adding `mapped_threshold` to the second size wraps past 2^64, while adding it to the third
    // gives exactly 2^64 - 1, so an overflow check alone would not refuse that one.
    const std::size_t sizes[] = {std::size_t{1} << 63, std::numeric_limits<std::size_t>::max(),
                                 std::numeric_limits<std::size_t>::max() - ByteImage::mapped_threshold};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_FALSE(ByteImage::zeroed(size).has_value());
    }
}

TEST(ByteImageTest, MovingHandsOverTheBytes) {
    for (const std::size_t size : {std::size_t{16}, ByteImage::mapped_threshold}) {
        SCOPED_TRACE("size " + std::to_string(size));
        ByteImage first = *ByteImage::zeroed(size);
        first.data()[size - 1] = 7;
        ByteImage second = std::move(first);
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(first.data(), nullptr);
        ASSERT_EQ(second.size(), size);
        EXPECT_EQ(second.data()[size - 1], 7);

        // The target already holds 4 bytes, so this assignment has to replace an existing buffer,
        // unlike the move construction above.
        ByteImage third = *ByteImage::zeroed(4);
        third = std::move(second);
        ASSERT_EQ(third.size(), size);
        EXPECT_EQ(third.data()[size - 1], 7);
    }
}

}  // namespace
