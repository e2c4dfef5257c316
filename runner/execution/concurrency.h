#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orrin {

/// The number of test threads when --test-threads is not given: `setting`, the
/// value of ORRIN_TEST_THREADS, when present (a malformed value stops the
/// runner with "ORRIN_TEST_THREADS is `VALUE`, should be a positive
/// integer."), else the processors available to the process.
std::uint64_t default_concurrency(const std::optional<std::string>& setting);

/// A thread count: an optional "+", then digits only, not 0, within a machine word.
std::optional<std::uint64_t> parse_thread_count(std::string_view value);

/// The processors this process may use: its CPU affinity set, limited by the
/// CPU quota of its control group; 1 when neither can be read.
std::uint64_t available_processors();

/// The CPU quota of the control group named in `self_cgroup` (a file in the
/// format of /proc/self/cgroup) below the hierarchy mounted at `cgroup_root`
/// (/sys/fs/cgroup), as a whole number of processors rounded up: the smallest
/// quota of the group and its ancestors, from cpu.max (version 2) or
/// cpu.cfs_quota_us and cpu.cfs_period_us (version 1). Nothing when no quota is set
/// or the files cannot be read.
std::optional<std::uint64_t> cgroup_cpu_limit(const std::string& self_cgroup, const std::string& cgroup_root);

namespace detail {
/// Whether the path names a directory.
bool is_directory(const std::string& path);
}  // namespace detail

}  // namespace orrin
