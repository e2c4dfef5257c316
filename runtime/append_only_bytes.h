#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orrin {

/// Bytes that only grow, kept in chunks that never move, with the committed
/// length published atomically. One writer at a time appends (the owner
/// serialises writers); any thread, a signal handler included, can read the
/// committed bytes without a lock and without allocating, because a chunk is
/// linked and filled before the length that covers it is published.
class AppendOnlyBytes {
public:
    explicit AppendOnlyBytes(std::size_t first_chunk_capacity = 4096);
    ~AppendOnlyBytes();
    AppendOnlyBytes(const AppendOnlyBytes&) = delete;
    AppendOnlyBytes& operator=(const AppendOnlyBytes&) = delete;

    /// Appends and then publishes the new length. Not safe for two writers at once.
    void append(std::string_view bytes);
    /// The published length.
    std::size_t committed() const { return committed_.load(std::memory_order_acquire); }
    /// A copy of the committed bytes.
    std::string copy() const;

    struct Chunk;

    /// Walks the bytes committed when it was made, chunk by chunk. Async-signal-safe.
    class Reader {
    public:
        explicit Reader(const AppendOnlyBytes& bytes);
        bool at_end() const { return left_ == 0; }
        /// The byte `ahead` places after the current one; false past the end.
        bool peek(std::size_t ahead, unsigned char& byte) const;
        void advance(std::size_t count);
        /// The contiguous bytes from the current one to the end of its chunk.
        std::string_view piece() const;

    private:
        const Chunk* chunk_;
        std::size_t offset_ = 0;
        std::size_t left_;
    };

private:
    Chunk* first_;
    Chunk* last_;
    std::size_t next_capacity_;
    std::atomic<std::size_t> committed_{0};
};

}  // namespace orrin
