#include "runner/reports/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace orrin {
namespace {

std::string log_path() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "orrin_log_file_" + info->name();
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::int64_t takes_nothing(int, const char*, std::size_t) { return 0; }

TEST(LogFile, WritesEveryByteAndEmptiesAnOldFile) {
    const std::string path = log_path();
    {
        std::ofstream old(path);
        old << "an older and longer log\n";
    }
    {
        auto file = LogFile::create(path);
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->write_all("one\n").has_value());
        LogFile moved = std::move(*file);
        ASSERT_TRUE(moved.write_all("two\n").has_value());
    }
    EXPECT_EQ(contents(path), "one\ntwo\n");
    std::filesystem::remove(path);
}

// A write that takes no byte would otherwise be retried for ever.
TEST(LogFile, AWriteThatTakesNothingEndsInAnError) {
    const std::string path = log_path();
    auto file = LogFile::create(path, takes_nothing);
    ASSERT_TRUE(file.has_value());
    const IoResult written = file->write_all("line\n");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, std::error_code(EIO, std::system_category()));
    std::filesystem::remove(path);
}

TEST(LogFile, ACreateThatFailsNamesThePath) {
    const auto file = LogFile::create("/nonexistent-directory/run.log");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().code, std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(file.error().detail, "/nonexistent-directory/run.log");
}

}  // namespace
}  // namespace orrin
