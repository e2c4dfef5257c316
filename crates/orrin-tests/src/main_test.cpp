/*
 * Includes the test program's own source with its `main` left out, so that the generator, the
 * logical-order check and its registered test can be examined from GoogleTest. The generator is
 * compared with fixed values and with a second generator on the same seed. The check is then run
 * with three packers passed in as `pack`: one that records and forwards to the real one, one that
 * follows physical tiles, and one that fails. Because every draw comes from one seeded sequence,
 * the bindings can be pinned here or drawn again step by step.
 */
#define ORRIN_TESTS_NO_ENTRY
#include "main.cpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "runtime/capture.h"

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

TEST(SeededGeneratorTest, FirstDrawFromTheLogicalOrderSeed) {
    tests::SeededGenerator random(tests::logical_order_seed);
    EXPECT_EQ(random.next_u64(), 0x4CB298BC337BF889u);
}

TEST(SeededGeneratorTest, PowerOfTwoBoundAndFullRangeTakeExactlyOneDraw) {
    tests::SeededGenerator drawn(42);
    tests::SeededGenerator reference(42);
    const std::uint64_t first = reference.next_u64();
    // With n = 128 the rejection threshold (0 - n) % n is 0, so no draw is thrown away whatever
    // the low half of the product holds.
    EXPECT_EQ(drawn.below(128), first >> 57);  // high 64 bits of first * 2^7
    // Here high - low + 1 would wrap to 0, a bound `below` cannot take, so `in_range` returns the
    // raw draw. The last line then shows that both generators have advanced equally.
    EXPECT_EQ(drawn.in_range(0, max_u64), reference.next_u64());
    EXPECT_EQ(drawn.next_u64(), reference.next_u64());
}

TEST(SeededGeneratorTest, BoundOfOneIsAlwaysZero) {
    tests::SeededGenerator random(7);
    // The range 5 ..= 5 becomes `below(1)`, whose product is the draw itself: its high 64 bits are
    // 0, and 5 + 0 is returned.
    for (int draw = 0; draw < 100; ++draw) EXPECT_EQ(random.in_range(5, 5), 5u);
}

/// Calls the real packer and keeps every binding the test hands it.
struct RecordingPacker {
    // A pointer, because the call operator is const and the list has to outlive the packer.
    std::vector<Binding>* seen;
    template <class F>
    orrin::Result<ByteImage> operator()(const Binding& binding, F&& value) const {
        seen->push_back(binding);
        return packed_binding(binding, std::forward<F>(value));
    }
};

TEST(LogicalOrderTest, PassesWithThePackerOnTheSeededBindings) {
    std::vector<Binding> seen;
    const orrin::Result<void> result = tests::values_follow_logical_slice_order(RecordingPacker{&seen});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(seen.size(), 256u);

    std::vector<std::size_t> counts;
    for (const Binding& binding : seen) counts.push_back(binding.slices.size());
    // Counts and shuffles share one generator, so each count depends on all draws before it:
    // binding 0 takes one draw for its 39 slices and at least 38 to shuffle them. A change to the
    // seed, the generator or the order of draws shows up here.
    EXPECT_THAT(std::vector(counts.begin(), counts.begin() + 10),
                testing::ElementsAre(39, 101, 34, 68, 14, 83, 39, 14, 67, 55));
    // Both ends of the range 1 ..= 128 are reached, so the smallest and the largest binding are
    // really packed.
    EXPECT_EQ(*std::min_element(counts.begin(), counts.end()), 1u);
    EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 128u);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::size_t{0}), 16048u);

    std::vector<std::uint32_t> first_tiles;
    for (const RegionSlice& slice : seen[0].slices) first_tiles.push_back(slice.tile);
    EXPECT_THAT(std::vector(first_tiles.begin(), first_tiles.begin() + 8),
                testing::ElementsAre(29, 3, 38, 25, 26, 5, 17, 28));

    for (std::size_t iteration = 0; iteration < seen.size(); ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        const Binding& binding = seen[iteration];
        const auto count = static_cast<std::uint32_t>(binding.slices.size());
        EXPECT_EQ(binding.name, "mapped");
        EXPECT_EQ(binding.dtype, "f16");
        EXPECT_THAT(binding.shape, testing::ElementsAre(count));
        // `count` slices whose tiles are all below `count`, none used twice, must form a
        // permutation of 0 .. count-1.
        std::vector<bool> tile_used(count, false);
        for (std::uint32_t i = 0; i < count; ++i) {
            const RegionSlice& slice = binding.slices[i];
            ASSERT_EQ(slice.tile_address, 0x100000u);
            ASSERT_EQ(slice.file_offset, 2u * i);
            ASSERT_EQ(slice.size, 2u);
            ASSERT_LT(slice.tile, count);
            ASSERT_FALSE(tile_used[slice.tile]) << "tile " << slice.tile << " used twice";
            tile_used[slice.tile] = true;
        }
    }
}

/// Builds the image from each slice's physical tile instead of its position:
/// the fault the logical-order test is there to catch.
struct PhysicalTilePacker {
    int* calls;
    template <class F>
    orrin::Result<std::vector<std::uint8_t>> operator()(const Binding& binding, F&& value) const {
        ++*calls;
        std::vector<std::uint8_t> image(2 * binding.slices.size());
        for (const RegionSlice& slice : binding.slices) {
            // Dereferenced below without a check, because the value function of the logical-order
            // check returns its first argument and never an error.
            const ElementValue bits = value(static_cast<std::uint16_t>(slice.tile), 0, 1);
            // Low byte first, as the check reads each element back.
            image[slice.file_offset] = static_cast<std::uint8_t>(*bits & 0xFF);
            image[slice.file_offset + 1] = static_cast<std::uint8_t>(*bits >> 8);
        }
        return image;
    }
};

TEST(LogicalOrderTest, StopsAtTheFirstChunkOfThePhysicalTileInsteadOfItsPosition) {
    // Where the seeded draws first give a permutation that is not the identity.
    tests::SeededGenerator random(tests::logical_order_seed);
    int expected_calls = 0;
    std::uint32_t expected_left = 0;
    std::size_t expected_right = 0;
    // Replays the draws of the check in the same order, the count first and then the shuffle. A
    // binding left in order, such as one with a single slice, passes even with the faulty packer,
    // so the search goes on to the next. With the first tiles pinned above, it ends at once:
    // position 0 holds tile 29, giving left 29, right 0 and one call.
    for (bool found = false; !found;) {
        ++expected_calls;
        std::vector<std::uint32_t> physical(random.in_range(1, 128));
        std::iota(physical.begin(), physical.end(), std::uint32_t{0});
        random.permute(std::span<std::uint32_t>(physical));
        for (std::size_t i = 0; i < physical.size() && !found; ++i) {
            if (physical[i] != i) {
                found = true;
                expected_left = physical[i];
                expected_right = i;
            }
        }
    }

    int calls = 0;
    // The stop report goes into a buffer of the test's own instead of standard error.
    orrin::set_capture_target(std::make_shared<orrin::CaptureBuffer>());
    try {
        (void)tests::values_follow_logical_slice_order(PhysicalTilePacker{&calls});
        // The capture target is cleared here and in the handler before the outcome is judged, so
        // that later reports do not go into this buffer.
        orrin::set_capture_target(nullptr);
        FAIL() << "no stop";
    } catch (const orrin::Stop& stop) {
        orrin::set_capture_target(nullptr);
        EXPECT_EQ(stop.message(), "assertion `left == right` failed\n  left: " + std::to_string(expected_left) +
                                      "\n right: " + std::to_string(expected_right));
        // The stop names the file where the failed assertion is written, even though that file is
        // compiled here through an include.
        EXPECT_EQ(std::string(stop.location().file_name()), "crates/orrin-tests/src/main.cpp");
    }
    // No further binding was packed after the one that failed.
    EXPECT_EQ(calls, expected_calls);
}

TEST(LogicalOrderTest, ReturnsThePackersErrorAsItIs) {
    int calls = 0;
    const orrin::Result<void> result = tests::values_follow_logical_slice_order(
        [&calls](const Binding& binding, auto&&) -> orrin::Result<ByteImage> {
            ++calls;
            return std::unexpected(orrin::ErrorValue("binding " + binding.name + " has a non-F16 slice"));
        });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "binding mapped has a non-F16 slice");
    // The first error ends the loop, so the other 255 bindings are not tried.
    EXPECT_EQ(calls, 1);
}

TEST(LogicalOrderTest, IsRegisteredUnderItsModulePathAndPasses) {
    const std::vector<orrin::TestEntry> entries = orrin::registered_tests();
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const orrin::TestEntry& candidate) {
        // Including the source above also registers its test in this program, under its namespace
        // and function name.
        return candidate.desc.name == "tests::randomized_binding_values_follow_logical_slice_order";
    });
    ASSERT_NE(entry, entries.end());
    EXPECT_EQ(entry->desc.source_path, "crates/orrin-tests/src/main.cpp");
    EXPECT_EQ(entry->desc.kind, orrin::TestKind::Unit);
    EXPECT_EQ(entry->desc.should_panic.kind, orrin::ShouldPanicMode::Kind::No);
    EXPECT_FALSE(entry->desc.ignore);
    ASSERT_TRUE(std::holds_alternative<orrin::TestFunction>(entry->body));
    const orrin::TestResult outcome = std::get<orrin::TestFunction>(entry->body)();
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
}

}  // namespace
