/*
 * Checks the reader against files written here, a /proc file, and paths that give nothing.
 */
#include "runtime/small_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orrin {
namespace {

/// A file in the test's temporary folder with the given bytes.
std::string temporary_file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / name;
    // The stream is a temporary, so it is closed and its bytes are in the file before the path is
    // returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

TEST(SmallFileTest, ReadsAWholeFileBelowTheLimit) {
    // More than two 4096-byte chunks, so the pieces have to be joined.
    const std::string bytes(10'000, 'x');
    EXPECT_EQ(read_small_file(temporary_file("small_file_whole", bytes), 64 * 1024), bytes);
}

TEST(SmallFileTest, ReadsNoMoreThanTheLimit) {
    const std::string path = temporary_file("small_file_cut", std::string(10'000, 'x') + "tail");
    // The limit falls exactly where "tail" begins, so one byte too many would show.
    EXPECT_EQ(read_small_file(path, 10'000), std::string(10'000, 'x'));
    EXPECT_EQ(read_small_file(path, 3), "xxx");
}

TEST(SmallFileTest, ReadsFilesTheKernelMakesUp) {
    // /proc files have no size until they are read.
    const std::optional<std::string> status = read_small_file("/proc/self/status", 64 * 1024);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->starts_with("Name:"));
}

TEST(SmallFileTest, GivesNothingForAMissingFileOrAFolder) {
    EXPECT_EQ(read_small_file("/nonexistent/orrin/small_file", 64), std::nullopt);
    // Linux lets a folder be opened for reading and fails the read instead, so this reaches the
    // error path after open().
    EXPECT_EQ(read_small_file(::testing::TempDir(), 64), std::nullopt);
}

}  // namespace
}  // namespace orrin
