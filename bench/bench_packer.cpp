#include "crates/orrin-tests/src/packer.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr std::uint64_t large_image_bytes = std::uint64_t{256} << 20;

// A packed image built from one-element slices cannot go beyond logical tile
// 65,535, so the many-slice shape is a binding of 65,536 one-element slices (the
// logical-order test's shape at its widest) packed 16 times per iteration:
// 1,048,576 slices. Its allocation alone is measured with the same shape, so
// the per-slice cost is the difference of the two divided by the slice count.
constexpr std::uint32_t slices_per_binding = 65536;
constexpr int bindings_per_iteration = 16;
constexpr std::int64_t slices_per_iteration = std::int64_t{slices_per_binding} * bindings_per_iteration;

Binding one_element_slices() {
    Binding binding{"mapped", "f16", {slices_per_binding}, {}};
    for (std::uint32_t i = 0; i < slices_per_binding; ++i) {
        // Physical tiles in reverse, so that only the logical position can give the right values.
        binding.slices.push_back(RegionSlice{slices_per_binding - 1 - i, 0x100000, 2 * std::uint64_t{i}, 2});
    }
    return binding;
}

void zeroed_then_memset_256mib(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<ByteImage> image = ByteImage::zeroed(large_image_bytes);
        if (!image) {
            state.SkipWithError("allocation failed");
            break;
        }
        std::memset(image->data(), 0x5A, image->size());
        benchmark::DoNotOptimize(image->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large_image_bytes));
}
BENCHMARK(zeroed_then_memset_256mib)->Unit(benchmark::kMillisecond);

void pack_one_slice_256mib(benchmark::State& state) {
    const Binding binding{"large", "f16", {128u << 20}, {RegionSlice{0, 0x100000, 0, large_image_bytes}}};
    for (auto _ : state) {
        auto image = packed_binding(binding, [](std::uint16_t logical_tile, std::uint32_t linear, std::uint32_t) -> ElementValue {
            return static_cast<std::uint16_t>(linear ^ logical_tile);
        });
        if (!image) {
            state.SkipWithError(image.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(image->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(large_image_bytes));
}
BENCHMARK(pack_one_slice_256mib)->Unit(benchmark::kMillisecond);

void zeroed_for_one_element_slices(benchmark::State& state) {
    for (auto _ : state) {
        for (int binding = 0; binding < bindings_per_iteration; ++binding) {
            std::optional<ByteImage> image = ByteImage::zeroed(2 * std::size_t{slices_per_binding});
            benchmark::DoNotOptimize(image);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * slices_per_iteration);
}
BENCHMARK(zeroed_for_one_element_slices)->Unit(benchmark::kMicrosecond);

void pack_one_element_slices(benchmark::State& state) {
    const Binding binding = one_element_slices();
    for (auto _ : state) {
        for (int repeat = 0; repeat < bindings_per_iteration; ++repeat) {
            auto image = packed_binding(binding, [](std::uint16_t logical_tile, std::uint32_t, std::uint32_t) -> ElementValue {
                return logical_tile;
            });
            if (!image) {
                state.SkipWithError(image.error().message().c_str());
                return;
            }
            benchmark::DoNotOptimize(image->data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * slices_per_iteration);
}
BENCHMARK(pack_one_element_slices)->Unit(benchmark::kMicrosecond);

}  // namespace
