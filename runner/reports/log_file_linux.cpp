#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runner/reports/log_file.h"
#include "runtime/os.h"

namespace orrin {

namespace {

IoError not_a_log_file(const std::string& path) {
    return IoError::from_errno(EINVAL, path + ": not a regular file or character device");
}

}  // namespace

std::expected<LogFile, IoError> LogFile::create(const std::string& path, WriteCall call) {
    // Opened without blocking: a FIFO without a reader would otherwise hold the
    // run before its first line (it fails with ENXIO instead).
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        if (errno == ENXIO) return std::unexpected(not_a_log_file(path));
        return std::unexpected(IoError::from_errno(errno, path));
    }
    LogFile file(descriptor, call);
    // A FIFO or socket with a reader would take the log away from the file
    // system, or block the run whenever its reader lags.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return std::unexpected(IoError::from_errno(errno, path));
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) return std::unexpected(not_a_log_file(path));
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(IoError::from_errno(errno, path));
    }
    return file;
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
