/*
 * Reads a file's leading bytes chunk by chunk until the limit or the end, without asking for its
 * size.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/small_file.h"

namespace orrin {

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    while (text.size() < limit) {
        // Never asks for more than is left: with a limit of 5000, a full first chunk leaves 904.
        const ssize_t count = ::read(fd, chunk, std::min(sizeof chunk, limit - text.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ::close(fd);
            // Bytes already read are dropped, so a failed read is not taken for a short file.
            return std::nullopt;
        }
        if (count == 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

}  // namespace orrin
