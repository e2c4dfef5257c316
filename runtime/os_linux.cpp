#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/os.h"

namespace orrin {

IoResult write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (written == 0) return std::unexpected(IoError::from_errno(EIO, "write returned zero"));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void exit_immediately(int status) { ::_exit(status); }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace orrin
