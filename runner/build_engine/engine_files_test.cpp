/*
 * Runs the file operations against real files, links and FIFOs in a temporary directory and checks
 * what is left on disk. Besides the contents, the tests count directory entries to catch a
 * leftover temporary file, and look at the kind of file to see that a link or FIFO was not
 * replaced. The failure cases use a missing parent folder, a folder in the target's place and a
 * FIFO without a reader.
 */
#include "runner/build_engine/engine_files.h"

#include "runner/test.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace build_engine::engine_files {

using namespace orrin;

namespace fs = std::filesystem;

// Shared by the tests below; the exact counts they expect from entries() need directory_ to start
// out empty.
struct EngineFiles {
    std::string path(const char* name) const { return (directory_ / name).string(); }

    // Reads until end of file, so on a FIFO it returns once the writer has closed its end. A file
    // that cannot be opened reads as an empty string.
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Counts direct children of whatever name, so a stray ".tmp." file beside the target raises
    // the number.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
    }

    fs::path directory_ = test_temporary_directory();
};

ORRIN_FIXTURE_TEST(touch_creates_a_file_and_keeps_an_existing_one, EngineFiles) {
    assert_true(touch_file(path("status")).has_value());
    expect_true(fs::exists(path("status")));
    // The stream is a temporary object, so the text is flushed and the file closed at the end of
    // this statement, before touch_file opens it.
    std::ofstream(path("kept")) << "text";
    assert_true(touch_file(path("kept")).has_value());
    expect_eq(contents(path("kept")), "text");
    return {};
}

ORRIN_FIXTURE_TEST(touch_in_a_missing_folder_fails_with_the_file_name, EngineFiles) {
    const auto touched = touch_file(path("missing/status"));
    assert_false(touched.has_value());
    // open with O_CREAT makes the file but not its parent folders, hence ENOENT, which is error 2
    // on Linux.
    expect_eq(touched.error().describe(),
              "cannot create " + path("missing/status") + ": No such file or directory (os error 2)");
    return {};
}

ORRIN_FIXTURE_TEST(remove_takes_the_file_away_and_accepts_a_missing_one, EngineFiles) {
    assert_true(touch_file(path("premature")).has_value());
    assert_true(remove_file(path("premature")).has_value());
    expect_false(fs::exists(path("premature")));
    expect_true(remove_file(path("premature")).has_value());
    return {};
}

ORRIN_FIXTURE_TEST(replace_writes_the_whole_contents_and_leaves_no_temporary_file, EngineFiles) {
    // The old text is longer on purpose: bytes left over from it would show if the file were
    // overwritten in place without being cut.
    std::ofstream(path("test.xml")) << "an old document that is longer than the new one";
    assert_true(replace_file(path("test.xml"), "<new/>\n").has_value());
    expect_eq(contents(path("test.xml")), "<new/>\n");
    expect_eq(entries(), 1u);
    struct stat status {};
    assert_eq(::stat(path("test.xml").c_str(), &status), 0);
    // The mask drops the file type bits. mkstemp alone would leave 0600, and fchmod ignores the
    // umask, so exactly 0644 can be expected.
    expect_eq(status.st_mode & 0777, 0644u);
    return {};
}

ORRIN_FIXTURE_TEST(replace_into_a_missing_folder_fails_and_leaves_nothing, EngineFiles) {
    // Here mkstemp itself fails, so there is no temporary file to clean up.
    expect_false(replace_file(path("missing/test.xml"), "<new/>").has_value());
    expect_eq(entries(), 0u);
    return {};
}

// The write succeeds and only the final rename fails, since a file cannot be renamed over a
// folder. This covers the cleanup at the latest possible step.
ORRIN_FIXTURE_TEST(replace_over_a_folder_fails_and_removes_its_temporary_file, EngineFiles) {
    fs::create_directories(path("test.xml"));
    const auto replaced = replace_file(path("test.xml"), "<new/>");
    assert_false(replaced.has_value());
    expect_eq(entries(), 1u, "only the folder is left");
    return {};
}

ORRIN_FIXTURE_TEST(an_output_file_is_written_to_what_the_path_names, EngineFiles) {
    struct Row {
        const char* label;
        std::function<void()> prepare;
        const char* written;   // where the document lands
        bool link_kept;        // "out.xml" is still a symbolic link afterwards
    };
    // The rows reach the different ways through write_output_file: a plain replace, a replace at
    // the link's resolved target, and an open through a link whose target does not exist yet.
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
        auto _ = orrin::context(row.label);
        // Rows share the names out.xml and target.xml, so each starts from an empty directory;
        // create_symlink would fail on a link left by the row before.
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        row.prepare();
        assert_true(write_output_file(path("out.xml"), "<new/>\n").has_value());
        expect_eq(contents(path(row.written)), "<new/>\n");
        // is_symlink looks at the path itself without following it, so a rename onto the link
        // would turn this false.
        expect_eq(fs::is_symlink(path("out.xml")), row.link_kept);
    }
    return {};
}

ORRIN_FIXTURE_TEST(a_fifo_is_written_to_and_kept, EngineFiles) {
    assert_eq(::mkfifo(path("out.xml").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so reading has to happen on a second thread
    // or the write below would block.
    std::thread reader([&] { received = contents(path("out.xml")); });
    assert_true(write_output_file(path("out.xml"), "<new/>\n").has_value());
    // The join also makes it valid to read `received` here, as the other thread has finished
    // assigning it.
    reader.join();
    expect_eq(received, "<new/>\n");
    expect_true(fs::is_fifo(path("out.xml")));
    // Emptying an earlier document leaves the FIFO alone, without waiting for a reader.
    expect_true(empty_earlier_output(path("out.xml")).has_value());
    expect_true(fs::is_fifo(path("out.xml")));
    return {};
}

ORRIN_FIXTURE_TEST(an_earlier_document_is_emptied_through_a_link, EngineFiles) {
    std::ofstream(path("target.xml")) << "an earlier document";
    fs::create_symlink(path("target.xml"), path("out.xml"));
    assert_true(empty_earlier_output(path("out.xml")).has_value());
    expect_eq(contents(path("target.xml")), "");
    expect_true(fs::is_symlink(path("out.xml")));
    // A missing path is a success and must not be created: stat fails before anything is opened.
    expect_true(empty_earlier_output(path("missing.xml")).has_value());
    expect_false(fs::exists(path("missing.xml")));
    return {};
}

ORRIN_FIXTURE_TEST(an_output_file_at_an_abnormal_end_is_created_or_emptied, EngineFiles) {
    std::ofstream(path("out.xml")) << "an earlier, longer document";
    const int descriptor = open_output_at_abnormal_end(path("out.xml").c_str());
    assert_ge(descriptor, 0);
    close_output_at_abnormal_end(descriptor);
    // The descriptor was closed without a write, so the empty file shows that opening alone
    // discards the earlier document.
    expect_eq(contents(path("out.xml")), "");
    // A FIFO without a reader is given up at once rather than waited for.
    assert_eq(::mkfifo(path("fifo.xml").c_str(), 0600), 0);
    expect_eq(open_output_at_abnormal_end(path("fifo.xml").c_str()), -1);
    return {};
}

}  // namespace build_engine::engine_files
