/*
 * Puts the runner's output and marker files on disk through POSIX calls, reporting a failure as an
 * IoResult whose text names the path. A whole document goes to a temporary sibling that is renamed
 * over the old file, while a device or FIFO is opened and written directly. The two functions for
 * an abnormal end stay apart from this: they make bare system calls on a C string and build no
 * error text, because a signal handler must not allocate.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "runner/build_engine/engine_files.h"
#include "runtime/os.h"

namespace orrin {
namespace {

// Reads errno, so call it directly after the failed call: another library call in between could
// overwrite the code.
IoResult os_error(std::string_view what, const std::string& path) {
    return std::unexpected(IoError::from_errno(errno, std::string(what) + " " + path));
}

/// Writes to a descriptor opened on `path`, naming the path in an error, and closes it.
IoResult write_and_close(int descriptor, std::string_view contents, const std::string& path) {
    IoResult written = write_all_fd(descriptor, contents);
    // A detail that write_all_fd already set is kept; the path is filled in only where there is
    // none.
    if (!written && written.error().detail.empty()) written.error().detail = "cannot write " + path;
    // close can report a write error the kernel had delayed. It runs whether or not the write
    // succeeded, but the first error is the one returned.
    if (::close(descriptor) != 0 && written) written = os_error("cannot write", path);
    return written;
}

}  // namespace

IoResult touch_file(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) return os_error("cannot create", path);
    ::close(descriptor);
    return {};
}

IoResult remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error("cannot remove", path);
    return {};
}

IoResult replace_file(const std::string& path, std::string_view contents) {
    // The temporary file shares the target's directory because rename cannot move a file between
    // file systems.
    std::string pattern = path + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkstemp overwrites the X's in place, so it needs a writable buffer that ends in a null byte.
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) return os_error("cannot create a temporary file beside", path);
    const std::string temporary(name.data());

    IoResult written = write_all_fd(descriptor, contents);
    // mkstemp makes the file private (0600); the document is an ordinary output file.
    if (written && ::fchmod(descriptor, 0644) != 0) written = os_error("cannot set the mode of", temporary);
    if (::close(descriptor) != 0 && written) written = os_error("cannot write", temporary);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = os_error("cannot rename to", path);
    // After any failure the rename has not happened, so the temporary file still has its own name.
    if (!written) ::unlink(temporary.c_str());
    return written;
}

IoResult write_output_file(const std::string& path, std::string_view contents) {
    struct stat named {};
    // stat follows links, so a link to a device counts as the device. A missing file or a dangling
    // link fails here and goes on to the checks below.
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) return os_error("cannot write", path);
        return write_and_close(descriptor, contents, path);
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Renaming onto the link would replace the link itself: the target is
        // what the path names. A dangling link's target is created through it.
        char* target = ::realpath(path.c_str(), nullptr);
        if (target == nullptr) {
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (descriptor < 0) return os_error("cannot write", path);
            return write_and_close(descriptor, contents, path);
        }
        // realpath allocated the result, so it is copied and then freed before the write.
        const std::string resolved(target);
        std::free(target);
        return replace_file(resolved, contents);
    }
    return replace_file(path, contents);
}

IoResult empty_earlier_output(const std::string& path) {
    struct stat named {};
    // A path that cannot be examined counts as nothing to empty, and a file of size 0 is not
    // opened at all.
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_size == 0) return {};
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) return os_error("cannot empty", path);
    ::close(descriptor);
    return {};
}

int open_output_at_abnormal_end(const char* path) noexcept {
    // With O_NONBLOCK, a write-only open of a FIFO that has no reader fails at once with ENXIO
    // instead of blocking.
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0) return -1;
    // Non-blocking only for the open: a FIFO's reader then takes the whole document.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return descriptor;
}

void close_output_at_abnormal_end(int descriptor) noexcept { ::close(descriptor); }

}  // namespace orrin
