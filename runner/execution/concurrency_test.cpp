/*
 * Tests thread count parsing, the choice between setting and processor count, and the control
 * group quota lookup. The quota tests build a fake group listing and hierarchy in a temporary
 * directory and pass both paths to cgroup_cpu_limit, so their results do not depend on the
 * machine's own groups.
 */
#include "runner/execution/concurrency.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "runtime/capture.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

TEST(ParseThreadCount, AcceptsPositiveDecimalsWithAnOptionalPlus) {
    struct Row {
        std::string value;
        std::optional<std::uint64_t> expected;
    };
    const std::vector<Row> rows = {
        {"1", 1},
        {"+4", 4},
        {"0016", 16},
        {"18446744073709551615", 18446744073709551615u},
        {"0", std::nullopt},
        {"+0", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"four", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"++4", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    // The two longest rows sit on either side of the 64-bit limit: 2^64 - 1 is accepted and 2^64
    // is refused.
    for (const Row& row : rows) {
        SCOPED_TRACE("value `" + row.value + "`");
        EXPECT_EQ(parse_thread_count(row.value), row.expected);
    }
}

TEST(DefaultConcurrency, TakesTheSettingWhenPresent) {
    EXPECT_EQ(default_concurrency("+3"), 3u);
}

TEST(DefaultConcurrency, FallsBackToTheAvailableProcessors) {
    const std::uint64_t processors = available_processors();
    EXPECT_GE(processors, 1u);
    EXPECT_EQ(default_concurrency(std::nullopt), processors);
}

TEST(DefaultConcurrency, AMalformedSettingStopsTheRunner) {
    for (const std::string value : {"0", "-2", "", "many", "1.5"}) {
        SCOPED_TRACE("value `" + value + "`");
        // The stop also writes its message as output, so a capture buffer receives it and the text
        // is checked below.
        auto swallowed = std::make_shared<CaptureBuffer>();
        set_capture_target(swallowed);
        try {
            default_concurrency(value);
            ADD_FAILURE() << "no stop";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.message(), "ORRIN_TEST_THREADS is `" + value + "`, should be a positive integer.");
        }
        // Capturing ends before the next value, which installs a fresh buffer.
        set_capture_target(nullptr);
        EXPECT_NE(swallowed->contents().find("should be a positive integer."), std::string::npos);
    }
}

/// A scratch directory standing in for /proc/self/cgroup and /sys/fs/cgroup.
class FakeCgroups : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps test processes running at the same time out of each other's
        // directories.
        root_ = std::filesystem::temp_directory_path() / ("orrin-cgroup-" + std::to_string(random()));
        std::filesystem::create_directories(root_ / "sys");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Creates the parent directories first, so writing a group's file also makes that group
    // visible to the lookup.
    void write(const std::filesystem::path& relative, const std::string& text) {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::optional<std::uint64_t> limit() { return cgroup_cpu_limit(root_ / "self-cgroup", root_ / "sys"); }

    std::filesystem::path root_;
};

TEST_F(FakeCgroups, UnifiedHierarchyRoundsTheQuotaUp) {
    write("self-cgroup", "0::/user.slice/app.scope\n");
    write("sys/user.slice/app.scope/cpu.max", "150000 100000\n");
    // 150000 / 100000 is 1 with a remainder, so it rounds up to 2. The parents have no cpu.max and
    // are passed over.
    EXPECT_EQ(limit(), 2u);
}

TEST_F(FakeCgroups, UnifiedHierarchyTakesTheSmallestQuotaOfTheAncestors) {
    write("self-cgroup", "0::/user.slice/app.scope\n");
    write("sys/user.slice/app.scope/cpu.max", "400000 100000\n");
    write("sys/user.slice/cpu.max", "100000 100000\n");
    // The group itself allows 4 processors, but its parent allows 1, and the smaller wins.
    EXPECT_EQ(limit(), 1u);
}

TEST_F(FakeCgroups, UnifiedHierarchyWithoutQuota) {
    write("self-cgroup", "0::/user.slice\n");
    write("sys/user.slice/cpu.max", "max 100000\n");
    EXPECT_EQ(limit(), std::nullopt);
}

TEST_F(FakeCgroups, AGroupNotVisibleBelowTheMountUsesTheMountPoint) {
    write("self-cgroup", "0::/system.slice/docker-abc.scope\n");
    write("sys/cpu.max", "50000 100000\n");
    // No directory matches the listed path, so the lookup falls back to sys/cpu.max, where half a
    // processor rounds up to 1.
    EXPECT_EQ(limit(), 1u);
}

TEST_F(FakeCgroups, VersionOneQuotaAndPeriod) {
    write("self-cgroup", "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n");
    write("sys/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000\n");
    write("sys/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    // The memory line is skipped, and 250000 / 100000 rounds up from 2.5 to 3.
    EXPECT_EQ(limit(), 3u);
}

TEST_F(FakeCgroups, VersionOneWithoutQuota) {
    write("self-cgroup", "4:cpu,cpuacct:/docker/abc\n");
    write("sys/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n");
    write("sys/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(limit(), std::nullopt);
}

TEST_F(FakeCgroups, VersionOneCpuControllerWinsOverTheUnifiedEntry) {
    write("self-cgroup", "0::/other\n3:cpu:/job\n");
    write("sys/cpu/job/cpu.cfs_quota_us", "200000\n");
    write("sys/cpu/job/cpu.cfs_period_us", "100000\n");
    write("sys/other/cpu.max", "100000 100000\n");
    // The unified entry alone would give 1, so 2 shows that the cpu controller was used although
    // it is listed second.
    EXPECT_EQ(limit(), 2u);
}

TEST_F(FakeCgroups, MissingOrMalformedFilesGiveNoLimit) {
    // At this point not even the group listing exists.
    EXPECT_EQ(limit(), std::nullopt);
    write("self-cgroup", "garbage\n0::/app\n");
    // The line without colons is skipped; the unified entry is found, but there is no cpu.max to
    // read.
    EXPECT_EQ(limit(), std::nullopt);
    write("sys/app/cpu.max", "lots 100000\n");
    EXPECT_EQ(limit(), std::nullopt);
    write("sys/app/cpu.max", "100000 0\n");
    // A period of 0 is treated as no limit instead of being divided by.
    EXPECT_EQ(limit(), std::nullopt);
}

}  // namespace
}  // namespace orrin
