/*
 * Hashes a byte stream into a 64-bit digest. Written bytes gather in a 64-bit tail, and each full
 * tail is mixed into the four state words; the digest is then taken from a copy of that state. How
 * the input is split between writes makes no difference to the result.
 */
#include "runner/selection/sip_hash.h"

#include <bit>

namespace orrin {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

}  // namespace

// With a zero key the initial state is the four constants themselves.
SipHasher13::SipHasher13()
    : v0_(0x736f6d6570736575ULL), v1_(0x646f72616e646f6dULL), v2_(0x6c7967656e657261ULL), v3_(0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t block) {
    State state{v0_, v1_, v2_, v3_};
    state.v3 ^= block;
    state.round();
    state.v0 ^= block;
    v0_ = state.v0;
    v1_ = state.v1;
    v2_ = state.v2;
    v3_ = state.v3;
}

void SipHasher13::write(std::string_view bytes) {
    length_ += bytes.size();
    for (const char c : bytes) {
        // The cast to unsigned char keeps a negative char from sign-extending over the higher
        // bytes. With two bytes pending, 0xE9 lands in bits 16 to 23.
        tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_length_);
        ++tail_length_;
        if (tail_length_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_length_ = 0;
        }
    }
}

void SipHasher13::write_u64(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher13::finish() const {
    // At most seven bytes are pending, so the top byte is free for the length modulo 256: "abc"
    // gives 0x0300000000636261.
    const std::uint64_t last = tail_ | ((length_ & 0xFF) << 56);
    State state{v0_, v1_, v2_, v3_};
    state.v3 ^= last;
    state.round();
    state.v0 ^= last;
    state.v2 ^= 0xFF;
    state.round();
    state.round();
    state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace orrin
