/*
 * Reads whole files, lists directories and makes uniquely named directories with direct POSIX
 * calls, and hands failures back as values. The three share one helper, which turns errno into an
 * IoError that says what was attempted and on which path.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "runtime/files.h"

namespace orrin {
namespace {

// Takes errno as it stands, so it must run before any other call that may change it.
IoError os_error(std::string_view what, const std::string& path) {
    return IoError::from_errno(errno, std::string(what) + " " + path);
}

}  // namespace

std::expected<std::string, IoError> read_whole_file(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(os_error("cannot read", path));
    std::string contents;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // A signal can interrupt the read before it has transferred a byte; the same read is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Built before close(), which may overwrite errno.
            IoError failed = os_error("cannot read", path);
            ::close(descriptor);
            return std::unexpected(std::move(failed));
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return contents;
}

std::expected<std::optional<std::vector<std::string>>, IoError> files_in_directory(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::unexpected(os_error("cannot read", path));
    if (!S_ISDIR(status.st_mode)) return std::nullopt;
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return std::unexpected(os_error("cannot read", path));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat file {};
        // stat() follows symbolic links, so a link to a regular file is listed under the link's
        // own name. Subdirectories, "." and "..", dangling links and entries that vanish meanwhile
        // drop out.
        if (::stat((path + "/" + name).c_str(), &file) == 0 && S_ISREG(file.st_mode)) names.push_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<std::string, IoError> make_unique_directory(const std::string& parent, std::string_view prefix) {
    std::string path = parent + "/" + std::string(prefix) + "XXXXXX";
    // mkdtemp() replaces the six X characters in place, so `path` holds the final name afterwards.
    if (::mkdtemp(path.data()) == nullptr) return std::unexpected(os_error("cannot create a directory in", parent));
    return path;
}

}  // namespace orrin
