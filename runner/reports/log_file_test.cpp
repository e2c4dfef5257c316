#include "runner/reports/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orrin {
namespace {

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
