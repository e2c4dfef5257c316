#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runner/reports/log_file.h"
#include "runtime/os.h"

namespace orrin {

std::expected<LogFile, IoError> LogFile::create(const std::string& path, WriteCall call) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return std::unexpected(IoError::from_errno(errno, path));
    return LogFile(descriptor, call);
}

LogFile::LogFile(LogFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), call_(other.call_) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        call_ = other.call_;
    }
    return *this;
}

LogFile::~LogFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

IoResult LogFile::write_all(std::string_view text) { return write_all_fd(descriptor_, text, call_); }

}  // namespace orrin
