#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "runner/build_engine/engine_files.h"
#include "runtime/os.h"

namespace orrin {
namespace {

IoResult os_error(std::string_view what, const std::string& path) {
    return std::unexpected(IoError::from_errno(errno, std::string(what) + " " + path));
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
    std::string pattern = path + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) return os_error("cannot create a temporary file beside", path);
    const std::string temporary(name.data());

    IoResult written = write_all_fd(descriptor, contents);
    // mkstemp makes the file private (0600); the document is an ordinary output file.
    if (written && ::fchmod(descriptor, 0644) != 0) written = os_error("cannot set the mode of", temporary);
    if (::close(descriptor) != 0 && written) written = os_error("cannot write", temporary);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = os_error("cannot rename to", path);
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace orrin
