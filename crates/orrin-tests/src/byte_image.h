#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

/// An owning byte buffer, zero-filled at its final length when it is made.
/// Small images come from the C heap; large ones are mapped 2 MiB-aligned and
/// asked for transparent huge pages, since they are filled front to back at once.
class ByteImage {
public:
    /// Images of at least this many bytes are mapped rather than taken from the heap.
    static constexpr std::size_t mapped_threshold = std::size_t{2} << 20;

    /// `size` zero bytes, or nothing when the memory cannot be had.
    static std::optional<ByteImage> zeroed(std::size_t size);

    ByteImage(ByteImage&& other) noexcept;
    ByteImage& operator=(ByteImage&& other) noexcept;
    ByteImage(const ByteImage&) = delete;
    ByteImage& operator=(const ByteImage&) = delete;
    ~ByteImage();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::uint8_t* begin() { return data_; }
    std::uint8_t* end() { return data_ + size_; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }

private:
    ByteImage(std::uint8_t* data, std::size_t size, std::size_t mapped_length)
        : data_(data), size_(size), mapped_length_(mapped_length) {}
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_length_ = 0;  // 0: heap memory (or none)
};
