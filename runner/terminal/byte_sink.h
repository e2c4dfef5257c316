#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "../../runtime/io_error.h"
#include "../../runtime/os.h"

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

/// A file descriptor the sink does not own (standard output).
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int descriptor, WriteCall call = system_write) : descriptor_(descriptor), call_(call) {}
    IoResult write_all(std::string_view bytes) override { return write_all_fd(descriptor_, bytes, call_); }

private:
    int descriptor_;
    WriteCall call_;
};

/// Whether a file descriptor is a terminal.
bool is_terminal(int descriptor);

}  // namespace orrin
