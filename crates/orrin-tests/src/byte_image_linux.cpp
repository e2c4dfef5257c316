#include "byte_image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr std::size_t huge_page = ByteImage::mapped_threshold;

std::size_t round_up(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

std::optional<ByteImage> ByteImage::zeroed(std::size_t size) {
    if (size == 0) return ByteImage(nullptr, 0, 0);
    if (size < mapped_threshold) {
        auto* data = static_cast<std::uint8_t*>(std::calloc(size, 1));
        if (data == nullptr) return std::nullopt;
        return ByteImage(data, size, 0);
    }
    // Room for the length rounded up to whole huge pages plus one page of slack
    // to find an aligned start in.
    if (size > std::numeric_limits<std::size_t>::max() - 2 * huge_page) return std::nullopt;
    const std::size_t length = round_up(size, huge_page);
    const std::size_t reserved = length + huge_page;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return std::nullopt;
    const auto raw_start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = round_up(raw_start, huge_page);
    const std::uintptr_t reserved_end = raw_start + reserved;
    if (start > raw_start) munmap(raw, start - raw_start);
    if (reserved_end > start + length) munmap(reinterpret_cast<void*>(start + length), reserved_end - start - length);
    // Without huge pages the image is still correct, only slower to fill.
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return ByteImage(reinterpret_cast<std::uint8_t*>(start), size, length);
}

ByteImage::ByteImage(ByteImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_length_(std::exchange(other.mapped_length_, 0)) {}

ByteImage& ByteImage::operator=(ByteImage&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_length_ = std::exchange(other.mapped_length_, 0);
    }
    return *this;
}

ByteImage::~ByteImage() { release(); }

void ByteImage::release() {
    if (mapped_length_ != 0) {
        munmap(data_, mapped_length_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_length_ = 0;
}
