#include "runner/build_engine/engine_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orrin {
namespace {

namespace fs = std::filesystem;

class EngineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() /
                     ("orrin_engine_files_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    std::string path(const char* name) const { return (directory_ / name).string(); }

    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
    }

    fs::path directory_;
};

TEST_F(EngineFiles, TouchCreatesAFileAndKeepsAnExistingOne) {
    ASSERT_TRUE(touch_file(path("status")).has_value());
    EXPECT_TRUE(fs::exists(path("status")));
    std::ofstream(path("kept")) << "text";
    ASSERT_TRUE(touch_file(path("kept")).has_value());
    EXPECT_EQ(contents(path("kept")), "text");
}

TEST_F(EngineFiles, TouchInAMissingFolderFailsWithTheFileName) {
    const auto touched = touch_file(path("missing/status"));
    ASSERT_FALSE(touched.has_value());
    EXPECT_EQ(touched.error().describe(),
              "cannot create " + path("missing/status") + ": No such file or directory (os error 2)");
}

TEST_F(EngineFiles, RemoveTakesTheFileAwayAndAcceptsAMissingOne) {
    ASSERT_TRUE(touch_file(path("premature")).has_value());
    ASSERT_TRUE(remove_file(path("premature")).has_value());
    EXPECT_FALSE(fs::exists(path("premature")));
    EXPECT_TRUE(remove_file(path("premature")).has_value());
}

TEST_F(EngineFiles, ReplaceWritesTheWholeContentsAndLeavesNoTemporaryFile) {
    std::ofstream(path("test.xml")) << "an old document that is longer than the new one";
    ASSERT_TRUE(replace_file(path("test.xml"), "<new/>\n").has_value());
    EXPECT_EQ(contents(path("test.xml")), "<new/>\n");
    EXPECT_EQ(entries(), 1u);
    struct stat status {};
    ASSERT_EQ(::stat(path("test.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(EngineFiles, ReplaceIntoAMissingFolderFailsAndLeavesNothing) {
    EXPECT_FALSE(replace_file(path("missing/test.xml"), "<new/>").has_value());
    EXPECT_EQ(entries(), 0u);
}

TEST_F(EngineFiles, ReplaceOverAFolderFailsAndRemovesItsTemporaryFile) {
    fs::create_directories(path("test.xml"));
    const auto replaced = replace_file(path("test.xml"), "<new/>");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(entries(), 1u) << "only the folder is left";
}

}  // namespace
}  // namespace orrin
