#include "runner/build_engine/engine_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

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

TEST_F(EngineFiles, AnOutputFileIsWrittenToWhatThePathNames) {
    struct Row {
        const char* label;
        std::function<void()> prepare;
        const char* written;   // where the document lands
        bool link_kept;        // "out.xml" is still a symbolic link afterwards
    };
    const std::vector<Row> rows = {
        {"missing", [] {}, "out.xml", false},
        {"regular", [&] { std::ofstream(path("out.xml")) << "an earlier document"; }, "out.xml", false},
        {"link to a regular file",
         [&] {
             std::ofstream(path("target.xml")) << "an earlier document";
             fs::create_symlink(path("target.xml"), path("out.xml"));
         },
         "target.xml", true},
        {"dangling link", [&] { fs::create_symlink(path("target.xml"), path("out.xml")); }, "target.xml", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        row.prepare();
        ASSERT_TRUE(write_output_file(path("out.xml"), "<new/>\n").has_value());
        EXPECT_EQ(contents(path(row.written)), "<new/>\n");
        EXPECT_EQ(fs::is_symlink(path("out.xml")), row.link_kept);
    }
}

TEST_F(EngineFiles, AFifoIsWrittenToAndKept) {
    ASSERT_EQ(::mkfifo(path("out.xml").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = contents(path("out.xml")); });
    ASSERT_TRUE(write_output_file(path("out.xml"), "<new/>\n").has_value());
    reader.join();
    EXPECT_EQ(received, "<new/>\n");
    EXPECT_TRUE(fs::is_fifo(path("out.xml")));
    // Emptying an earlier document leaves the FIFO alone, without waiting for a reader.
    EXPECT_TRUE(empty_earlier_output(path("out.xml")).has_value());
    EXPECT_TRUE(fs::is_fifo(path("out.xml")));
}

TEST_F(EngineFiles, AnEarlierDocumentIsEmptiedThroughALink) {
    std::ofstream(path("target.xml")) << "an earlier document";
    fs::create_symlink(path("target.xml"), path("out.xml"));
    ASSERT_TRUE(empty_earlier_output(path("out.xml")).has_value());
    EXPECT_EQ(contents(path("target.xml")), "");
    EXPECT_TRUE(fs::is_symlink(path("out.xml")));
    EXPECT_TRUE(empty_earlier_output(path("missing.xml")).has_value());
    EXPECT_FALSE(fs::exists(path("missing.xml")));
}

TEST_F(EngineFiles, AnOutputFileAtAnAbnormalEndIsCreatedOrEmptied) {
    std::ofstream(path("out.xml")) << "an earlier, longer document";
    const int descriptor = open_output_at_abnormal_end(path("out.xml").c_str());
    ASSERT_GE(descriptor, 0);
    close_output_at_abnormal_end(descriptor);
    EXPECT_EQ(contents(path("out.xml")), "");
    // A FIFO without a reader is given up at once rather than waited for.
    ASSERT_EQ(::mkfifo(path("fifo.xml").c_str(), 0600), 0);
    EXPECT_EQ(open_output_at_abnormal_end(path("fifo.xml").c_str()), -1);
}

}  // namespace
}  // namespace orrin
