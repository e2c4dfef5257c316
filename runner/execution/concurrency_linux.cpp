/*
 * Counts the processors this process may use on Linux: the affinity set, or the online processors
 * when that cannot be read, capped by the control group quota.
 */
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "runner/execution/concurrency.h"

namespace orrin {
namespace {

// Memory from CPU_ALLOC has to be released with CPU_FREE, not with delete, hence the custom
// deleter.
struct CpuSetDeleter {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

/// The number of processors in the affinity set, growing the set for machines
/// with more processors than the fixed-size set holds.
std::optional<std::uint64_t> affinity_count() {
    for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
        std::unique_ptr<cpu_set_t, CpuSetDeleter> set(CPU_ALLOC(processors));
        if (!set) return std::nullopt;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set.get());
        if (sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            if (count > 0) return static_cast<std::uint64_t>(count);
            return std::nullopt;
        }
        // EINVAL means the kernel's mask is larger than the buffer, so the size doubles and the
        // call is retried, up to 1048576 processors; other errors end the attempt.
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> online_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(count);
}

}  // namespace

namespace detail {

bool is_directory(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a controller directory reached through a link counts as a
    // directory.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace detail

std::uint64_t available_processors() {
    std::optional<std::uint64_t> count = affinity_count();
    if (!count) count = online_count();
    const std::optional<std::uint64_t> quota = cgroup_cpu_limit("/proc/self/cgroup", "/sys/fs/cgroup");
    if (count && quota) return std::min(*count, *quota);
    if (count) return *count;
    if (quota) return *quota;
    return 1;
}

}  // namespace orrin
