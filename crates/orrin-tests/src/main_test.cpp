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
constexpr std::string_view conversion_message = "out of range integral type conversion attempted";

struct Call {
    std::uint16_t logical_tile;
    std::uint32_t linear;
    std::uint32_t elements;
    bool operator==(const Call&) const = default;
};

void PrintTo(const Call& call, std::ostream* out) {
    *out << "(" << call.logical_tile << ", " << call.linear << ", " << call.elements << ")";
}

/// A value function that logs its calls and gives 0xA000 + 16 * logical_tile + linear.
struct LoggingValue {
    std::vector<Call>* calls;
    ElementValue operator()(std::uint16_t logical_tile, std::uint32_t linear, std::uint32_t elements) {
        calls->push_back({logical_tile, linear, elements});
        return static_cast<std::uint16_t>(0xA000 + 16 * logical_tile + linear);
    }
};

Binding binding_of(std::vector<RegionSlice> slices, std::string name = "weights") {
    return Binding{std::move(name), "f16", {}, std::move(slices)};
}

RegionSlice piece(std::uint64_t file_offset, std::uint64_t size) { return RegionSlice{0, 0, file_offset, size}; }

std::vector<std::uint8_t> bytes_of(const ByteImage& image) { return {image.begin(), image.end()}; }

/// Sends stop reports into a buffer of this test's own instead of standard error.
class CapturedOutput {
public:
    CapturedOutput() : buffer_(std::make_shared<orrin::CaptureBuffer>()) { orrin::set_capture_target(buffer_); }
    ~CapturedOutput() { orrin::set_capture_target(nullptr); }
    std::string text() const { return buffer_->contents(); }

private:
    orrin::CaptureTarget buffer_;
};

TEST(PackedBindingTest, StoresTheLowByteFirst) {
    const Binding binding = binding_of({piece(0, 2)});
    auto image = packed_binding(binding, [](std::uint16_t, std::uint32_t, std::uint32_t) -> ElementValue {
        return std::uint16_t{0xABCD};
    });
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_THAT(bytes_of(*image), testing::ElementsAre(0xCD, 0xAB));
}

TEST(PackedBindingTest, LaysOutSlicesByOffsetAndAsksValuesByPosition) {
    struct Row {
        const char* name;
        std::vector<RegionSlice> slices;
        std::vector<std::uint8_t> image;
        std::vector<Call> calls;
    };
    const Row rows[] = {
        {"gap between two slices listed out of offset order",
         {piece(10, 4), piece(0, 2)},
         {0x10, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xA0, 0x01, 0xA0},
         {{0, 0, 2}, {0, 1, 2}, {1, 0, 1}}},
        {"overlap: the later slice wins", {piece(0, 4), piece(2, 2)}, {0x00, 0xA0, 0x10, 0xA0}, {{0, 0, 2}, {0, 1, 2}, {1, 0, 1}}},
        {"all slices empty", {piece(5, 0), piece(3, 0)}, {0, 0, 0, 0, 0}, {}},
        {"single empty slice at 0", {piece(0, 0)}, {}, {}},
        {"an empty slice keeps its logical tile", {piece(0, 0), piece(0, 2)}, {0x10, 0xA0}, {{1, 0, 1}}},
        {"an empty slice further out lengthens the image", {piece(0, 2), piece(6, 0)}, {0x00, 0xA0, 0, 0, 0, 0}, {{0, 0, 1}}},
        {"physical tiles are not consulted",
         {RegionSlice{7, 0x100000, 0, 2}, RegionSlice{3, 0x100000, 2, 2}},
         {0x00, 0xA0, 0x10, 0xA0},
         {{0, 0, 1}, {1, 0, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Call> calls;
        auto image = packed_binding(binding_of(row.slices), LoggingValue{&calls});
        ASSERT_TRUE(image.has_value()) << image.error().message();
        EXPECT_EQ(bytes_of(*image), row.image);
        EXPECT_EQ(calls, row.calls);
    }
}

TEST(PackedBindingTest, LongSlicesGetEveryElementInOrderAtAnyOffset) {
    for (const std::uint32_t elements : {15u, 16u, 17u, 37u, 64u}) {
        for (const std::uint64_t file_offset : {std::uint64_t{0}, std::uint64_t{3}}) {
            SCOPED_TRACE(std::to_string(elements) + " elements at offset " + std::to_string(file_offset));
            std::vector<Call> calls;
            auto image = packed_binding(binding_of({piece(0, 0), piece(file_offset, 2 * std::uint64_t{elements})}),
                                        LoggingValue{&calls});
            ASSERT_TRUE(image.has_value()) << image.error().message();
            std::vector<std::uint8_t> expected(file_offset, 0);
            std::vector<Call> expected_calls;
            for (std::uint32_t linear = 0; linear < elements; ++linear) {
                expected.push_back(static_cast<std::uint8_t>(0x10 + linear));
                expected.push_back(0xA0);
                expected_calls.push_back({1, linear, elements});
            }
            EXPECT_EQ(bytes_of(*image), expected);
            EXPECT_EQ(calls, expected_calls);
        }
    }
}

TEST(PackedBindingTest, RefusesMalformedBindingsWhenTheirSliceIsReached) {
    struct Row {
        const char* name;
        Binding binding;
        std::string message;
        std::size_t calls;
    };
    const Row rows[] = {
        {"no slices, whatever the other fields hold", Binding{"weights", "bf16", {3, 4}, {}}, "binding has no slices", 0},
        {"odd size after three valid slices",
         binding_of({piece(0, 2), piece(2, 2), piece(4, 4), piece(8, 3)}),
         "binding weights has a non-F16 slice",
         4},
        {"the name goes into the message verbatim", binding_of({piece(0, 1)}, "a \"b\"\n\xC3\xBC"),
         "binding a \"b\"\n\xC3\xBC has a non-F16 slice", 0},
        {"more elements than 32 bits count", binding_of({piece(0, 2), piece(0, std::uint64_t{2} << 32)}),
         std::string(conversion_message), 1},
        {"an image no memory can hold", binding_of({piece(std::uint64_t{1} << 63, 2)}),
         "cannot allocate a packed image of 9223372036854775810 bytes", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Call> calls;
        auto image = packed_binding(row.binding, LoggingValue{&calls});
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().message(), row.message);
        EXPECT_TRUE(image.error().causes().empty());
        EXPECT_EQ(calls.size(), row.calls);
    }
}

TEST(PackedBindingTest, NonEmptySliceBeyondLogicalTile65535IsRefusedAfterTheEarlierOnesWereFilled) {
    constexpr std::uint64_t last_position = 65536;
    for (const std::uint64_t last_size : {std::uint64_t{2}, std::uint64_t{0}}) {
        SCOPED_TRACE("last slice size " + std::to_string(last_size));
        std::vector<RegionSlice> slices;
        for (std::uint64_t position = 0; position < last_position; ++position) slices.push_back(piece(2 * position, 2));
        slices.push_back(piece(2 * last_position, last_size));

        std::size_t calls = 0;
        std::uint16_t last_tile = 0;
        auto image = packed_binding(binding_of(std::move(slices)),
                                    [&](std::uint16_t logical_tile, std::uint32_t, std::uint32_t) -> ElementValue {
                                        ++calls;
                                        last_tile = logical_tile;
                                        return logical_tile;
                                    });
        EXPECT_EQ(calls, last_position);
        EXPECT_EQ(last_tile, 65535);
        if (last_size == 0) {
            ASSERT_TRUE(image.has_value()) << image.error().message();
            ASSERT_EQ(image->size(), 2 * last_position);
            for (std::size_t chunk = 0; chunk < last_position; ++chunk) {
                ASSERT_EQ(image->data()[2 * chunk] | (image->data()[2 * chunk + 1] << 8), static_cast<int>(chunk));
            }
        } else {
            ASSERT_FALSE(image.has_value());
            EXPECT_EQ(image.error().message(), conversion_message);
        }
    }
}

TEST(PackedBindingTest, ValueFunctionErrorEndsThePackingAndIsReturnedAsItIs) {
    // 43 elements over three slices, the last one long; the error comes on the k-th call.
    const Binding binding = binding_of({piece(0, 4), piece(4, 2), piece(6, 80)});
    for (const std::size_t k : {1u, 3u, 4u, 19u, 20u, 36u, 43u}) {
        SCOPED_TRACE("fails on call " + std::to_string(k));
        std::size_t calls = 0;
        const orrin::StackTrace* trace_returned = nullptr;
        auto image = packed_binding(binding, [&](std::uint16_t, std::uint32_t, std::uint32_t) -> ElementValue {
            if (++calls < k) return std::uint16_t{1};
            orrin::ErrorValue error("device refused the value", {"link down"});
            trace_returned = error.stack_trace();
            return std::unexpected(std::move(error));
        });
        EXPECT_EQ(calls, k);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error().message(), "device refused the value");
        EXPECT_THAT(image.error().causes(), testing::ElementsAre("link down"));
        EXPECT_EQ(image.error().stack_trace(), trace_returned);
    }
}

TEST(PackedBindingTest, SliceEndBeyond64BitsStopsBeforeAnyValueIsAsked) {
    struct Row {
        const char* name;
        std::vector<RegionSlice> slices;
    };
    const Row rows[] = {
        {"one slice", {piece(max_u64 - 1, 4)}},
        {"after a slice that would be refused later", {piece(0, 3), piece(max_u64, 2)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Call> calls;
        CapturedOutput output;
        try {
            (void)packed_binding(binding_of(row.slices), LoggingValue{&calls});
            ADD_FAILURE() << "no stop";
        } catch (const orrin::Stop& stop) {
            EXPECT_EQ(stop.message(), "attempt to add with overflow");
        }
        EXPECT_TRUE(calls.empty());
        EXPECT_THAT(output.text(), testing::HasSubstr("attempt to add with overflow"));
    }
}

TEST(SeededGeneratorTest, FirstDrawFromTheLogicalOrderSeed) {
    tests::SeededGenerator random(tests::logical_order_seed);
    EXPECT_EQ(random.next_u64(), 0x4CB298BC337BF889u);
}

TEST(SeededGeneratorTest, PowerOfTwoBoundAndFullRangeTakeExactlyOneDraw) {
    tests::SeededGenerator drawn(42);
    tests::SeededGenerator reference(42);
    const std::uint64_t first = reference.next_u64();
    EXPECT_EQ(drawn.below(128), first >> 57);  // high 64 bits of first * 2^7
    EXPECT_EQ(drawn.in_range(0, max_u64), reference.next_u64());
    EXPECT_EQ(drawn.next_u64(), reference.next_u64());
}

TEST(SeededGeneratorTest, BoundOfOneIsAlwaysZero) {
    tests::SeededGenerator random(7);
    for (int draw = 0; draw < 100; ++draw) EXPECT_EQ(random.in_range(5, 5), 5u);
}

/// Calls the real packer and keeps every binding the test hands it.
struct RecordingPacker {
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
    EXPECT_THAT(std::vector(counts.begin(), counts.begin() + 10),
                testing::ElementsAre(39, 101, 34, 68, 14, 83, 39, 14, 67, 55));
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
            const ElementValue bits = value(static_cast<std::uint16_t>(slice.tile), 0, 1);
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
    CapturedOutput output;
    try {
        (void)tests::values_follow_logical_slice_order(PhysicalTilePacker{&calls});
        FAIL() << "no stop";
    } catch (const orrin::Stop& stop) {
        EXPECT_EQ(stop.message(), "assertion `left == right` failed\n  left: " + std::to_string(expected_left) +
                                      "\n right: " + std::to_string(expected_right));
        EXPECT_EQ(std::string(stop.location().file_name()), "crates/orrin-tests/src/main.cpp");
    }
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
    EXPECT_EQ(calls, 1);
}

TEST(LogicalOrderTest, IsRegisteredUnderItsModulePathAndPasses) {
    const std::vector<orrin::TestEntry> entries = orrin::registered_tests();
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const orrin::TestEntry& candidate) {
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
