#include "packer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime/capture.h"
#include "runtime/stop.h"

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

}  // namespace
