#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/io_error.h"

namespace orrin {

/// Where a console output's bytes go: standard output, or a test's buffer.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    /// Writes every byte or fails.
    virtual IoResult write_all(std::string_view bytes) = 0;
};

/// Appends to a string the caller owns and keeps alive.
class StringSink final : public ByteSink {
public:
    explicit StringSink(std::string& target) : target_(target) {}
    IoResult write_all(std::string_view bytes) override;

private:
    std::string& target_;
};

/// One write attempt as the system call makes it: bytes written, or -1 with errno set.
using WriteCall = std::int64_t (*)(int descriptor, const char* data, std::size_t size);

/// The system's write call.
std::int64_t system_write(int descriptor, const char* data, std::size_t size);

/// Writes every byte to a file descriptor, retrying after interruptions and partial writes.
IoResult write_all_to_descriptor(int descriptor, std::string_view bytes, WriteCall call = system_write);

/// A file descriptor the sink does not own (standard output).
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int descriptor, WriteCall call = system_write) : descriptor_(descriptor), call_(call) {}
    IoResult write_all(std::string_view bytes) override { return write_all_to_descriptor(descriptor_, bytes, call_); }

private:
    int descriptor_;
    WriteCall call_;
};

/// Whether a file descriptor is a terminal.
bool is_terminal(int descriptor);

}  // namespace orrin
