/*
 * Runs `packed_binding` on small handwritten bindings and compares the image's bytes, the error or
 * the stop with expected values. Most tests also log or count the calls of the value function,
 * which shows how far the packing got. The order matters: the packer first walks all slice ends,
 * then allocates, and only then checks and fills the slices one by one. An overflowing end or a
 * failed allocation therefore leaves no calls, while a malformed slice leaves those of the slices
 * before it.
 */
#include "packer.h"

#include "runner/test.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "checks/check_test_support.h"
#include "runtime/stop.h"

namespace packer {

using namespace orrin;

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view conversion_message = "out of range integral type conversion attempted";

// The arguments of one value-function call; the defaulted equality lets whole call logs be
// compared.
struct Call {
    std::uint16_t logical_tile;
    std::uint32_t linear;
    std::uint32_t elements;
    bool operator==(const Call&) const = default;
};

std::string debug_rendering(const Call& call) {
    return "(" + std::to_string(call.logical_tile) + ", " + std::to_string(call.linear) + ", " +
           std::to_string(call.elements) + ")";
}

/// A value function that logs its calls and gives 0xA000 + 16 * logical_tile + linear.
struct LoggingValue {
    std::vector<Call>* calls;
    ElementValue operator()(std::uint16_t logical_tile, std::uint32_t linear, std::uint32_t elements) {
        calls->push_back({logical_tile, linear, elements});
        // Tile 1, element 0 gives 0xA010, stored as 10 A0. The low byte thus tells position and
        // element apart as long as a slice has at most 16 elements; beyond that, element 16 of
        // tile 0 equals element 0 of tile 1.
        return static_cast<std::uint16_t>(0xA000 + 16 * logical_tile + linear);
    }
};

// The shape stays empty because the packer reads only the slices and, for a message, the name.
Binding binding_of(std::vector<RegionSlice> slices, std::string name = "weights") {
    return Binding{std::move(name), "f16", {}, std::move(slices)};
}

// Tile and tile address are 0, as the packer uses only a slice's offset and size.
RegionSlice piece(std::uint64_t file_offset, std::uint64_t size) { return RegionSlice{0, 0, file_offset, size}; }

std::vector<std::uint8_t> bytes_of(const ByteImage& image) { return {image.begin(), image.end()}; }

/// The error's message when the packing failed, for the check that it did not.
std::string error_of(const Result<ByteImage>& image) {
    return image ? std::string() : image.error().message();
}

ORRIN_TEST(stores_the_low_byte_first) {
    const Binding binding = binding_of({piece(0, 2)});
    auto image = packed_binding(binding, [](std::uint16_t, std::uint32_t, std::uint32_t) -> ElementValue {
        return std::uint16_t{0xABCD};
    });
    assert_true(image.has_value(), error_of(image));
    expect_eq(bytes_of(*image), (std::vector<std::uint8_t>{0xCD, 0xAB}));
    return {};
}

ORRIN_TEST(lays_out_slices_by_offset_and_asks_values_by_position) {
    struct Row {
        const char* name;
        std::vector<RegionSlice> slices;
        std::vector<std::uint8_t> image;
        std::vector<Call> calls;
    };
    // In the first row the image is max(10 + 4, 0 + 2) = 14 bytes long. Position 0 fills bytes 10
    // to 13 and position 1 fills bytes 0 and 1, while bytes 2 to 9 stay zero. The calls follow the
    // list, not the offsets. Empty slices get no call, but their offset still counts towards the
    // length: ends 5 and 3 give five zero bytes.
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
        auto _ = orrin::context(row.name);
        std::vector<Call> calls;
        auto image = packed_binding(binding_of(row.slices), LoggingValue{&calls});
        assert_true(image.has_value(), error_of(image));
        expect_eq(bytes_of(*image), row.image);
        expect_eq(calls, row.calls);
    }
    return {};
}

ORRIN_TEST(long_slices_get_every_element_in_order_at_any_offset) {
    // Chosen around the packer's block of 16: 15 uses only the single-element loop, 16 is one
    // block, 17 a block and one more, 37 two blocks and five, and 64 four blocks with nothing left
    // over.
    for (const std::uint32_t elements : {15u, 16u, 17u, 37u, 64u}) {
        // Offset 3 puts each element at an odd distance from the image's start and leaves three
        // zero bytes in front.
        for (const std::uint64_t file_offset : {std::uint64_t{0}, std::uint64_t{3}}) {
            auto _ = orrin::context(std::to_string(elements) + " elements at offset " + std::to_string(file_offset));
            std::vector<Call> calls;
            // The empty slice in front takes position 0, so the long one is logical tile 1 and its
            // values start at 0xA010.
            auto image = packed_binding(binding_of({piece(0, 0), piece(file_offset, 2 * std::uint64_t{elements})}),
                                        LoggingValue{&calls});
            assert_true(image.has_value(), error_of(image));
            std::vector<std::uint8_t> expected(file_offset, 0);
            std::vector<Call> expected_calls;
            for (std::uint32_t linear = 0; linear < elements; ++linear) {
                // The low byte reaches at most 0x10 + 63 = 0x4F, so nothing carries into the high
                // byte 0xA0.
                expected.push_back(static_cast<std::uint8_t>(0x10 + linear));
                expected.push_back(0xA0);
                expected_calls.push_back({1, linear, elements});
            }
            expect_eq(bytes_of(*image), expected);
            expect_eq(calls, expected_calls);
        }
    }
    return {};
}

ORRIN_TEST(refuses_malformed_bindings_when_their_slice_is_reached) {
    struct Row {
        const char* name;
        Binding binding;
        std::string message;
        std::size_t calls;
    };
    // The last field counts the elements filled before the refusal: 1 + 1 + 2 = 4 ahead of the odd
    // slice. A size of 2 << 32 bytes is 2^32 elements, one more than 32 bits hold; its 8 GiB image
    // is allocated before that check, so the row needs the allocation to succeed. The final row's
    // total is 2^63 + 2.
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
        auto _ = orrin::context(row.name);
        std::vector<Call> calls;
        auto image = packed_binding(row.binding, LoggingValue{&calls});
        assert_false(image.has_value());
        expect_eq(image.error().message(), row.message);
        expect_true(image.error().causes().empty());
        expect_eq(calls.size(), row.calls);
    }
    return {};
}

ORRIN_TEST(non_empty_slice_beyond_logical_tile_65535_is_refused_after_the_earlier_ones_were_filled) {
    // Positions 0 to 65535 fit the 16-bit logical tile, and the slice added at position 65536 is
    // the first that does not.
    constexpr std::uint64_t last_position = 65536;
    // An empty slice is skipped before its position is narrowed, so with size 0 the same binding
    // packs.
    for (const std::uint64_t last_size : {std::uint64_t{2}, std::uint64_t{0}}) {
        auto _ = orrin::context("last slice size " + std::to_string(last_size));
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
        expect_eq(calls, last_position);
        expect_eq(last_tile, 65535);
        if (last_size == 0) {
            assert_true(image.has_value(), error_of(image));
            // The empty last slice starts where the one before it ends, at 131072, and so adds no
            // length.
            assert_eq(image->size(), 2 * last_position);
            for (std::size_t chunk = 0; chunk < last_position; ++chunk) {
                // Joins the two bytes low first: chunk 258 is stored as 02 01 and reads back as
                // 258.
                assert_eq(image->data()[2 * chunk] | (image->data()[2 * chunk + 1] << 8), static_cast<int>(chunk));
            }
        } else {
            assert_false(image.has_value());
            expect_eq(image.error().message(), conversion_message);
        }
    }
    return {};
}

ORRIN_TEST(value_function_error_ends_the_packing_and_is_returned_as_it_is) {
    // 43 elements over three slices, the last one long; the error comes on the k-th call.
    const Binding binding = binding_of({piece(0, 4), piece(4, 2), piece(6, 80)});
    // The slices hold 2, 1 and 40 elements. Call 3 is the whole second slice, calls 4 to 19 and 20
    // to 35 are the two blocks of the third, and 36 to 43 its remaining eight. The chosen calls
    // are thus the first and last overall and those at these borders.
    for (const std::size_t k : {1u, 3u, 4u, 19u, 20u, 36u, 43u}) {
        auto _ = orrin::context("fails on call " + std::to_string(k));
        std::size_t calls = 0;
        const orrin::StackTrace* trace_returned = nullptr;
        auto image = packed_binding(binding, [&](std::uint16_t, std::uint32_t, std::uint32_t) -> ElementValue {
            if (++calls < k) return std::uint16_t{1};
            orrin::ErrorValue error("device refused the value", {"link down"});
            // Noted before the error is moved out; finding the same trace on the returned error
            // shows that it was passed on, not built anew.
            trace_returned = error.stack_trace();
            return std::unexpected(std::move(error));
        });
        // No value is asked for after the failing one, not even to complete its block.
        expect_eq(calls, k);
        assert_false(image.has_value());
        expect_eq(image.error().message(), "device refused the value");
        expect_eq(image.error().causes(), std::vector<std::string>{"link down"});
        expect_eq(image.error().stack_trace(), trace_returned);
    }
    return {};
}

ORRIN_TEST(slice_end_beyond_64_bits_stops_before_any_value_is_asked) {
    struct Row {
        const char* name;
        std::vector<RegionSlice> slices;
    };
    // The ends wrap past 2^64: max_u64 - 1 + 4 would give 2, and max_u64 + 2 would give 1. In the
    // second row the odd size 3 comes first in the list, yet the overflow wins because all ends
    // are added up before any size is checked.
    const Row rows[] = {
        {"one slice", {piece(max_u64 - 1, 4)}},
        {"after a slice that would be refused later", {piece(0, 3), piece(max_u64, 2)}},
    };
    for (const Row& row : rows) {
        // A context would end up in the stop's message: the row is named in the checks.
        std::vector<Call> calls;
        const testing::Captured output =
            testing::run_captured([&] { static_cast<void>(packed_binding(binding_of(row.slices), LoggingValue{&calls})); });
        expect_eq(output.stop, std::optional<std::string>("attempt to add with overflow"), row.name);
        expect_true(calls.empty(), row.name);
        expect_contains(output.output, "attempt to add with overflow", row.name);
    }
    return {};
}

}  // namespace packer
