/*
 * Works out how many test threads to run, from an explicit setting or from the processors
 * available, and reads CPU quotas out of control group files. The quota path starts at the
 * process's own group listing, picks the version 1 cpu controller or else the unified entry, and
 * then walks from that group's directory up to the mount point, keeping the smallest quota.
 * Unreadable or malformed quota files count as no limit, whereas a malformed setting stops the
 * run.
 */
#include "runner/execution/concurrency.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/number.h"
#include "runtime/small_file.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

constexpr std::string_view thread_count_setting = "ORRIN_TEST_THREADS";
/// The control group files read are a line or a few; more is not read.
constexpr std::size_t cgroup_file_limit = 64 * 1024;

// Text without a newline is returned whole; nothing is returned when the file cannot be read.
std::optional<std::string> read_first_line(const std::string& path) {
    std::optional<std::string> text = read_small_file(path, cgroup_file_limit);
    if (!text) return std::nullopt;
    if (const std::size_t end = text->find('\n'); end != std::string::npos) text->resize(end);
    return text;
}

// Empty parts are kept, so text ending in the separator yields a final empty part and empty text
// yields one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

/// The words of a line separated by blanks.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t\v\f\r", at);
        if (at == std::string_view::npos) return found;
        const std::size_t end = line.find_first_of(" \t\v\f\r", at);
        found.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return found;
        at = end;
    }
}

// Rounds up by division and remainder, which cannot overflow as adding the period first could.
// 150000 over 100000 gives 1 + 1 = 2, and 50000 over 100000 gives 0 + 1 = 1. The lower bound of 1
// matters only for a quota of 0.
std::optional<std::uint64_t> processors_for_quota(std::uint64_t quota, std::uint64_t period) {
    if (period == 0) return std::nullopt;
    return std::max<std::uint64_t>(1, quota / period + (quota % period != 0 ? 1 : 0));
}

/// Version 2: "max PERIOD" (no quota) or "QUOTA PERIOD".
std::optional<std::uint64_t> read_cpu_max(const std::string& group) {
    const std::optional<std::string> line = read_first_line(group + "/cpu.max");
    if (!line) return std::nullopt;
    const std::vector<std::string_view> fields = words(*line);
    if (fields.size() < 2) return std::nullopt;
    // The word "max" is not a number, so a group without a quota leaves through the check below.
    const auto quota = parse_unsigned_number(fields[0]);
    const auto period = parse_unsigned_number(fields[1]);
    if (!quota || !period) return std::nullopt;
    return processors_for_quota(*quota, *period);
}

/// Version 1: a quota of -1 means none.
std::optional<std::uint64_t> read_cfs_quota(const std::string& group) {
    const std::optional<std::string> quota_line = read_first_line(group + "/cpu.cfs_quota_us");
    const std::optional<std::string> period_line = read_first_line(group + "/cpu.cfs_period_us");
    if (!quota_line || !period_line) return std::nullopt;
    // A quota of "-1" fails to parse as unsigned, which is how "none" becomes an empty result.
    const auto quota = parse_unsigned_number(*quota_line);
    const auto period = parse_unsigned_number(*period_line);
    if (!quota || !period) return std::nullopt;
    return processors_for_quota(*quota, *period);
}

/// The directory names of a group's path below its mount point, with "." and
/// empty names dropped and ".." taking back the name before it.
std::vector<std::string_view> group_components(std::string_view group_path) {
    std::vector<std::string_view> components;
    for (std::size_t start = 0; start <= group_path.size();) {
        std::size_t end = group_path.find('/', start);
        if (end == std::string_view::npos) end = group_path.size();
        const std::string_view name = group_path.substr(start, end - start);
        // "/a/b/../c" becomes a, c. A ".." with no name before it is kept, so "/../a" stays "..",
        // "a".
        if (name == "..") {
            if (!components.empty() && components.back() != "..") {
                components.pop_back();
            } else {
                components.push_back(name);
            }
        } else if (!name.empty() && name != ".") {
            components.push_back(name);
        }
        // Steps past the separator; after the last name this exceeds the size and ends the loop.
        start = end + 1;
    }
    return components;
}

std::string joined(const std::string& mount, std::span<const std::string_view> components) {
    std::string path = mount;
    for (const std::string_view name : components) {
        path += '/';
        path += name;
    }
    return path;
}

/// The smallest quota of the group at `mount / group_path` and of its
/// ancestors up to the mount point. When the group is not visible there (a
/// container that sees only its own group at the mount point), the mount
/// point's own files count.
template <class ReadQuota>
std::optional<std::uint64_t> smallest_quota(const std::string& mount, std::string_view group_path,
                                            ReadQuota read_quota) {
    std::vector<std::string_view> components = group_components(group_path);
    // With no components left, the loop below reads the mount point's files once and returns.
    if (!detail::is_directory(joined(mount, components))) components.clear();
    std::optional<std::uint64_t> smallest;
    while (true) {
        // A level without a quota does not end the walk, because an ancestor may still set one.
        // With 4 processors on the group and 1 on its parent the result is 1.
        if (const std::optional<std::uint64_t> quota = read_quota(joined(mount, components))) {
            smallest = smallest ? std::min(*smallest, *quota) : *quota;
        }
        // Tested after the read, so the mount point itself is included before the walk ends.
        if (components.empty()) return smallest;
        components.pop_back();
    }
}

}  // namespace

std::optional<std::uint64_t> parse_thread_count(std::string_view value) {
    const std::expected<std::uint64_t, NumberError> count = parse_unsigned_number(value);
    // The range check rejects counts that fit 64 bits but not std::size_t, which matters where the
    // latter is narrower.
    if (!count || *count == 0 || !std::in_range<std::size_t>(*count)) return std::nullopt;
    return *count;
}

std::uint64_t default_concurrency(const std::optional<std::string>& setting) {
    if (setting) {
        if (const std::optional<std::uint64_t> count = parse_thread_count(*setting)) return *count;
        // Leaves by throwing Stop, so a malformed setting does not fall through to the processor
        // count.
        raise_stop(std::string(thread_count_setting) + " is `" + *setting + "`, should be a positive integer.");
    }
    return available_processors();
}

std::optional<std::uint64_t> cgroup_cpu_limit(const std::string& self_cgroup, const std::string& cgroup_root) {
    const std::optional<std::string> text = read_small_file(self_cgroup, cgroup_file_limit);
    if (!text) return std::nullopt;
    std::optional<std::string> unified_path;
    std::optional<std::pair<std::string, std::string>> cpu_controller;  // controllers, path
    for (const std::string& line : split(*text, '\n')) {
        // "ID:CONTROLLERS:PATH"; the path itself may contain ':'.
        const std::size_t first = line.find(':');
        // The second search runs only if the first colon was found; otherwise npos + 1 would wrap
        // to 0 and search from the start.
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        // Also skips the empty part that split leaves after the final newline.
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // The unified (version 2) entry has ID 0 and no controllers, as in "0::/user.slice".
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            unified_path = path;
            continue;
        }
        const std::vector<std::string> names = split(controllers, ',');
        // Whole names are compared, so "cpuset" or "cpuacct" alone does not match. The full
        // controller list is stored because the mount directory may be named after it, as in
        // "cpu,cpuacct".
        if (std::find(names.begin(), names.end(), "cpu") != names.end()) cpu_controller.emplace(controllers, path);
    }

    if (cpu_controller) {
        for (const std::string& mount : {cgroup_root + "/" + cpu_controller->first, cgroup_root + "/cpu"}) {
            // The first existing mount decides: its result is returned even when it holds no
            // quota, and the unified entry is then not consulted. Only when neither directory
            // exists does control reach the unified path.
            if (detail::is_directory(mount)) return smallest_quota(mount, cpu_controller->second, read_cfs_quota);
        }
    }
    if (unified_path) return smallest_quota(cgroup_root, *unified_path, read_cpu_max);
    return std::nullopt;
}

}  // namespace orrin
