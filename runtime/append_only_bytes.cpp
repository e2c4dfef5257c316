/*
 * Keeps bytes in a linked list of fixed-size chunks. An append copies into the last chunk, links
 * further chunks as it needs them and stores the new total last. A reader loads that total once,
 * when it is made, and follows links only while bytes counted in it remain. Chunks are freed only
 * in the destructor, so a reader must not outlive the object.
 */
#include "runtime/append_only_bytes.h"

#include <algorithm>
#include <cstring>

namespace orrin {

struct AppendOnlyBytes::Chunk {
    explicit Chunk(std::size_t capacity_) : capacity(capacity_), data(new char[capacity_]) {}
    const std::size_t capacity;
    std::unique_ptr<char[]> data;
    std::size_t used = 0;  // only the writer reads this; readers go by the committed length
    std::atomic<Chunk*> next{nullptr};
};

namespace {
// Chunks double up to this size, so a long output costs few allocations and a
// short one little memory.
constexpr std::size_t largest_growth = std::size_t{1} << 20;
}  // namespace

// A capacity of 0 becomes 1, because the doubling starts from it and zero would never grow.
AppendOnlyBytes::AppendOnlyBytes(std::size_t first_chunk_capacity)
    : first_(new Chunk(std::max<std::size_t>(first_chunk_capacity, 1))), last_(first_),
      next_capacity_(first_->capacity) {}

AppendOnlyBytes::~AppendOnlyBytes() {
    Chunk* chunk = first_;
    while (chunk != nullptr) {
        Chunk* next = chunk->next.load(std::memory_order_relaxed);
        delete chunk;
        chunk = next;
    }
}

void AppendOnlyBytes::append(std::string_view bytes) {
    const std::size_t total = committed_.load(std::memory_order_relaxed) + bytes.size();
    while (!bytes.empty()) {
        if (last_->used == last_->capacity) {
            next_capacity_ = std::min(next_capacity_ * 2, std::max(largest_growth, next_capacity_));
            // Starting from capacity 1, appending "a", "bc" and "defgh" makes chunks of 1, 2 and
            // 5: the doubled size is 4 by then, but five bytes are waiting.
            auto* chunk = new Chunk(std::max(next_capacity_, std::min(bytes.size(), largest_growth)));
            last_->next.store(chunk, std::memory_order_release);
            last_ = chunk;
        }
        const std::size_t room = std::min(bytes.size(), last_->capacity - last_->used);
        std::memcpy(last_->data.get() + last_->used, bytes.data(), room);
        last_->used += room;
        bytes.remove_prefix(room);
    }
    // Until this store readers go by the old total, so an append split over several chunks appears
    // to them all at once.
    committed_.store(total, std::memory_order_release);
}

std::string AppendOnlyBytes::copy() const {
    std::string bytes;
    bytes.reserve(committed());
    for (Reader reader(*this); !reader.at_end();) {
        const std::string_view piece = reader.piece();
        bytes.append(piece);
        reader.advance(piece.size());
    }
    return bytes;
}

AppendOnlyBytes::Reader::Reader(const AppendOnlyBytes& bytes) : chunk_(bytes.first_), left_(bytes.committed()) {}

// Walks with a local chunk pointer, so the reader keeps its place. The check against left_
// guarantees that each link followed is already set.
bool AppendOnlyBytes::Reader::peek(std::size_t ahead, unsigned char& byte) const {
    if (ahead >= left_) return false;
    const Chunk* chunk = chunk_;
    std::size_t offset = offset_ + ahead;
    while (offset >= chunk->capacity) {
        offset -= chunk->capacity;
        chunk = chunk->next.load(std::memory_order_acquire);
    }
    byte = static_cast<unsigned char>(chunk->data[offset]);
    return true;
}

void AppendOnlyBytes::Reader::advance(std::size_t count) {
    count = std::min(count, left_);
    left_ -= count;
    offset_ += count;
    // With nothing left the reader may rest at the very end of a chunk, where the next link can
    // still be null.
    while (left_ > 0 && offset_ >= chunk_->capacity) {
        offset_ -= chunk_->capacity;
        chunk_ = chunk_->next.load(std::memory_order_acquire);
    }
}

std::string_view AppendOnlyBytes::Reader::piece() const {
    if (left_ == 0) return {};
    return {chunk_->data.get() + offset_, std::min(left_, chunk_->capacity - offset_)};
}

}  // namespace orrin
