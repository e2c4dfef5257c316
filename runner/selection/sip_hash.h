#pragma once

#include <cstdint>
#include <string_view>

namespace orrin {

/// SipHash-1-3 with a 128-bit key of all zero bits (one compression round per
/// 8-byte block, three finalisation rounds), fed incrementally. After
/// Aumasson and Bernstein, "SipHash: a fast short-input PRF" (2012).
class SipHasher13 {
public:
    SipHasher13();

    void write(std::string_view bytes);
    /// Eight bytes, least significant first.
    void write_u64(std::uint64_t value);
    /// The digest of everything written so far; the hasher is left unchanged.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t v0_;
    std::uint64_t v1_;
    std::uint64_t v2_;
    std::uint64_t v3_;
    std::uint64_t tail_ = 0;       // pending bytes, little-endian
    std::size_t tail_length_ = 0;  // 0 to 7
    std::uint64_t length_ = 0;     // bytes written in total
};

}  // namespace orrin
