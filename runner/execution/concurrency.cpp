#include "runner/execution/concurrency.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner/options/number.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

constexpr std::string_view thread_count_setting = "ORRIN_TEST_THREADS";

std::optional<std::string> read_first_line(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    return line;
}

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

std::optional<std::uint64_t> processors_for_quota(std::uint64_t quota, std::uint64_t period) {
    if (period == 0) return std::nullopt;
    return std::max<std::uint64_t>(1, quota / period + (quota % period != 0 ? 1 : 0));
}

/// Version 2: "max PERIOD" (no quota) or "QUOTA PERIOD".
std::optional<std::uint64_t> read_cpu_max(const std::filesystem::path& group) {
    const std::optional<std::string> line = read_first_line(group / "cpu.max");
    if (!line) return std::nullopt;
    std::istringstream fields(*line);
    std::string quota_text;
    std::string period_text;
    if (!(fields >> quota_text >> period_text)) return std::nullopt;
    const auto quota = parse_unsigned_number(quota_text);
    const auto period = parse_unsigned_number(period_text);
    if (!quota || !period) return std::nullopt;
    return processors_for_quota(*quota, *period);
}

/// Version 1: a quota of -1 means none.
std::optional<std::uint64_t> read_cfs_quota(const std::filesystem::path& group) {
    const std::optional<std::string> quota_line = read_first_line(group / "cpu.cfs_quota_us");
    const std::optional<std::string> period_line = read_first_line(group / "cpu.cfs_period_us");
    if (!quota_line || !period_line) return std::nullopt;
    const auto quota = parse_unsigned_number(*quota_line);
    const auto period = parse_unsigned_number(*period_line);
    if (!quota || !period) return std::nullopt;
    return processors_for_quota(*quota, *period);
}

/// The smallest quota of the group at `mount / group_path` and of its
/// ancestors up to the mount point. When the group is not visible there (a
/// container that sees only its own group at the mount point), the mount
/// point's own files count.
template <class ReadQuota>
std::optional<std::uint64_t> smallest_quota(const std::filesystem::path& mount, std::string_view group_path,
                                            ReadQuota read_quota) {
    std::filesystem::path relative = std::filesystem::path(group_path).relative_path().lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_directory(mount / relative, error)) relative.clear();
    std::optional<std::uint64_t> smallest;
    while (true) {
        if (const std::optional<std::uint64_t> quota = read_quota(mount / relative)) {
            smallest = smallest ? std::min(*smallest, *quota) : *quota;
        }
        if (relative.empty() || relative == ".") return smallest;
        relative = relative.has_parent_path() ? relative.parent_path() : std::filesystem::path();
    }
}

}  // namespace

std::optional<std::uint64_t> parse_thread_count(std::string_view value) {
    const std::expected<std::uint64_t, NumberError> count = parse_unsigned_number(value);
    if (!count || *count == 0 || !std::in_range<std::size_t>(*count)) return std::nullopt;
    return *count;
}

std::uint64_t default_concurrency(const EnvironmentLookup& environment) {
    if (const std::optional<std::string> value = read_setting(environment, thread_count_setting)) {
        if (const std::optional<std::uint64_t> count = parse_thread_count(*value)) return *count;
        raise_stop(std::string(thread_count_setting) + " is `" + *value + "`, should be a positive integer.");
    }
    return available_processors();
}

std::uint64_t default_concurrency() { return default_concurrency(process_environment()); }

std::optional<std::uint64_t> cgroup_cpu_limit(const std::filesystem::path& self_cgroup,
                                              const std::filesystem::path& cgroup_root) {
    std::ifstream file(self_cgroup);
    if (!file) return std::nullopt;
    std::string line;
    std::optional<std::string> unified_path;
    std::optional<std::pair<std::string, std::string>> cpu_controller;  // controllers, path
    while (std::getline(file, line)) {
        // "ID:CONTROLLERS:PATH"; the path itself may contain ':'.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            unified_path = path;
            continue;
        }
        const std::vector<std::string> names = split(controllers, ',');
        if (std::find(names.begin(), names.end(), "cpu") != names.end()) cpu_controller.emplace(controllers, path);
    }

    if (cpu_controller) {
        std::error_code error;
        for (const std::filesystem::path& mount : {cgroup_root / cpu_controller->first, cgroup_root / "cpu"}) {
            if (std::filesystem::is_directory(mount, error)) {
                return smallest_quota(mount, cpu_controller->second, read_cfs_quota);
            }
        }
    }
    if (unified_path) return smallest_quota(cgroup_root, *unified_path, read_cpu_max);
    return std::nullopt;
}

}  // namespace orrin
