#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/os.h"

// The C library's own _exit, past the runtime's recorder of immediate exits
// (exit_status.h): the runtime's own exits are not a test's.
extern "C" [[noreturn]] void __real__exit(int status);

namespace orrin {

std::int64_t system_write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

IoResult write_all_fd(int fd, std::string_view bytes, WriteCall call) {
    while (!bytes.empty()) {
        errno = 0;
        const std::int64_t written = call(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (written == 0) return std::unexpected(IoError::from_errno(EIO, "failed to write whole buffer"));
        const auto taken = static_cast<std::size_t>(written);
        bytes.remove_prefix(taken < bytes.size() ? taken : bytes.size());
    }
    return {};
}

void exit_immediately(int status) { __real__exit(status); }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace orrin
