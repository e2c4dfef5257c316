#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orrin::package {

/// One contiguous piece of a binding, held by one tile. Its position in
/// Binding::slices is its logical tile index.
struct RegionSlice {
    std::uint32_t tile;
    std::uint32_t tile_address;
    std::uint64_t file_offset;
    std::uint64_t size;  // bytes; even for 16-bit elements, 0 for an empty piece
};

/// A named, typed, shaped tensor that the host exchanges with the device,
/// spread over the tiles' memories as region slices.
struct Binding {
    std::string name;
    std::string dtype;
    std::vector<std::uint32_t> shape;
    std::vector<RegionSlice> slices;  // list order is the logical tile order
};

}  // namespace orrin::package
