/*
 * Gives a source file's text only when the file is no newer than the running executable and fits
 * the limit.
 */
#include <sys/stat.h>

#include "runtime/small_file.h"
#include "runtime/source_file.h"

namespace orrin {
namespace {

bool modified_after(const struct stat& file, const struct stat& program) {
    // Nanoseconds decide only within the same second; equal times count as not modified after.
    if (file.st_mtim.tv_sec != program.st_mtim.tv_sec) return file.st_mtim.tv_sec > program.st_mtim.tv_sec;
    return file.st_mtim.tv_nsec > program.st_mtim.tv_nsec;
}

}  // namespace

std::optional<std::string> read_source_unchanged_since_build(const std::string& path, std::size_t limit) {
    struct stat file {};
    struct stat program {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
    if (::stat("/proc/self/exe", &program) != 0 || modified_after(file, program)) return std::nullopt;
    // The extra byte tells a file of exactly `limit` bytes from a longer one.
    std::optional<std::string> text = read_small_file(path, limit + 1);
    // A file over the limit would be cut mid-call: better none than part.
    if (!text || text->size() > limit) return std::nullopt;
    return text;
}

}  // namespace orrin
