#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "../../runtime/io_error.h"
#include "../../runtime/os.h"

namespace orrin {

/// A file opened for writing only; closed when dropped.
class LogFile {
public:
    /// Creates the file, or empties it when it exists, with permission bits
    /// 0666 before the process umask. Tests pass their own write call.
    static std::expected<LogFile, IoError> create(const std::string& path, WriteCall call = system_write);

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    /// Writes every byte, straight to the file.
    IoResult write_all(std::string_view text);

private:
    LogFile(int descriptor, WriteCall call) : descriptor_(descriptor), call_(call) {}

    int descriptor_ = -1;
    WriteCall call_ = system_write;
};

}  // namespace orrin
