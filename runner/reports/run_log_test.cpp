#include "runner/reports/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orrin {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string temp_path(std::string_view name) { return ::testing::TempDir() + "orrin_run_log_" + std::string(name); }

/// The process's file-creation mask, from the kernel's status file.
std::optional<unsigned> process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    }
    return std::nullopt;
}

TestCompletion completion(std::string name, TestOutcome outcome, std::optional<Duration> time = std::nullopt) {
    TestCompletion result;
    result.desc.name = std::move(name);
    result.outcome = std::move(outcome);
    result.exec_time = time;
    return result;
}

TEST(RunLog, LogLines) {
    TestCompletion ignored_with_reason = completion("i", Ignored{});
    ignored_with_reason.desc.ignore_message = "later";
    struct Row {
        TestCompletion completion;
        std::string_view expected;
    };
    const Row rows[] = {
        {completion("a::ok", Passed{}, 13400us), "ok a::ok <0.013s>\n"},
        {completion("a::ok", Passed{}), "ok a::ok\n"},
        {completion("a::bad", Failed{}), "failed a::bad\n"},
        {completion("a::bad", FailedWithMessage{"M"}), "failed: M a::bad\n"},
        {completion("i", Ignored{}), "ignored i\n"},
        {ignored_with_reason, "ignored: later i\n"},
        {completion("b", Benchmarked{{1234567.891, 0, 12.34}, 0}), "  1,234,567.89 ns/iter (+/- 12.34) b\n"},
        {completion("s", TimeLimitExceeded{}, 2s), "failed (time limit exceeded) s <2.000s>\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(log_line(row.completion), row.expected);
    }
}

TEST(RunLog, CreatesOrEmptiesTheFileAndWritesEachLine) {
    const std::string path = temp_path("lines");
    std::ofstream(path) << "old contents that must go\n";
    {
        auto log = open_run_log(path);
        ASSERT_TRUE(log.has_value()) << log.error().describe();
        EXPECT_EQ(read_file(path), "");
        ASSERT_TRUE((*log)->log_listed("test", "a::one"));
        EXPECT_EQ(read_file(path), "test a::one\n");
        ASSERT_TRUE((*log)->log_result(completion("a::two", Passed{})));
        ASSERT_TRUE((*log)->log_listed("benchmark", "b::x"));
    }
    EXPECT_EQ(read_file(path), "test a::one\nok a::two\nbenchmark b::x\n");
    std::filesystem::remove(path);
}

TEST(RunLog, NewFileHasPermissionsSixSixSixLessTheUmask) {
    const std::string path = temp_path("mode");
    std::filesystem::remove(path);
    const auto umask = process_umask();
    if (!umask) GTEST_SKIP() << "no umask in /proc/self/status";
    ASSERT_TRUE(open_run_log(path).has_value());
    const auto permissions = std::filesystem::status(path).permissions();
    EXPECT_EQ(static_cast<unsigned>(permissions), 0666u & ~*umask);
    std::filesystem::remove(path);
}

TEST(RunLog, MissingDirectoryIsAnError) {
    const std::string path = temp_path("missing-dir") + "/log.txt";
    const auto log = open_run_log(path);
    ASSERT_FALSE(log.has_value());
    EXPECT_EQ(log.error().code, std::error_code(ENOENT, std::system_category()));
    EXPECT_NE(log.error().describe().find(path), std::string::npos) << log.error().describe();
}

TEST(RunLog, WriteErrorsAreReturned) {
    auto log = open_run_log("/dev/full");
    if (!log) GTEST_SKIP() << "/dev/full is not available";
    const IoResult written = (*log)->log_result(completion("a", Passed{}));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, std::error_code(ENOSPC, std::system_category()));
}

}  // namespace
}  // namespace orrin
