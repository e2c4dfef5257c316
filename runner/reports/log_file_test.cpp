#include "runner/reports/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

std::string temp_path(std::string_view name) {
    return ::testing::TempDir() + "orrin_log_file_" + std::to_string(::getpid()) + "_" + std::string(name);
}

TEST(LogFile, OpensRegularFilesAndCharacterDevicesOnlyWithoutWaiting) {
    const std::string regular = temp_path("regular");
    const std::string fifo = temp_path("fifo");
    const std::string missing_directory = temp_path("missing") + "/log";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Row {
        std::string path;
        /// The refusal's description; nothing when the file opens.
        std::optional<std::string> refusal;
    };
    const std::vector<Row> rows = {
        {regular, std::nullopt},
        {"/dev/null", std::nullopt},
        // Nobody reads it: opening it must neither block nor succeed.
        {fifo, fifo + ": not a regular file or character device: Invalid argument (os error 22)"},
        {missing_directory, missing_directory + ": No such file or directory (os error 2)"},
        {::testing::TempDir(), ::testing::TempDir() + ": Is a directory (os error 21)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::expected<LogFile, IoError> file = LogFile::create(row.path);
        if (row.refusal) {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.error().describe(), *row.refusal);
        } else {
            ASSERT_TRUE(file) << file.error().describe();
            EXPECT_TRUE(file->write_all("line\n"));
        }
    }
    std::filesystem::remove(regular);
    std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace orrin
