#include <unistd.h>

#include <cerrno>

#include "runner/terminal/byte_sink.h"

namespace orrin {

std::int64_t system_write(int descriptor, const char* data, std::size_t size) {
    return ::write(descriptor, data, size);
}

IoResult write_all_to_descriptor(int descriptor, std::string_view bytes, WriteCall call) {
    while (!bytes.empty()) {
        errno = 0;
        std::int64_t written = call(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        // A write that takes nothing would be retried forever.
        if (written == 0) return std::unexpected(IoError::from_errno(EIO, "failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(written) < bytes.size() ? static_cast<std::size_t>(written) : bytes.size());
    }
    return {};
}

bool is_terminal(int descriptor) { return ::isatty(descriptor) == 1; }

}  // namespace orrin
