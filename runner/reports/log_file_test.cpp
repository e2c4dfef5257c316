/*
 * Exercises the log file on real paths, mostly in the test's temporary directory: emptying an old
 * file, writing across a move, and refusing paths that cannot serve as a log. Only the write that
 * takes no byte needs a substitute write call. Failures are checked by error code and by the text
 * a user would read, including the path.
 */
#include "runner/reports/log_file.h"

#include "runner/test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace reports::log_file {

using namespace orrin;

std::string log_path() { return test_temporary_directory() + "/run.log"; }

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reports success with zero bytes, so a loop that writes until everything is taken makes no
// progress.
std::int64_t takes_nothing(int, const char*, std::size_t) { return 0; }

ORRIN_TEST(writes_every_byte_and_empties_an_old_file) {
    const std::string path = log_path();
    {
        // The old text has 24 bytes and the new one 8, so leftovers would show if create did not
        // empty the file.
        std::ofstream old(path);
        old << "an older and longer log\n";
    }
    {
        auto file = LogFile::create(path);
        assert_true(file.has_value());
        assert_true(file->write_all("one\n").has_value());
        // The move leaves -1 behind in file, so the descriptor is closed once although both
        // objects are destroyed. The second write goes on at the same file position, after the
        // first line.
        LogFile moved = std::move(*file);
        assert_true(moved.write_all("two\n").has_value());
    }
    expect_eq(contents(path), "one\ntwo\n");
    return {};
}

// A write that takes no byte would otherwise be retried for ever.
ORRIN_TEST(a_write_that_takes_nothing_ends_in_an_error) {
    const std::string path = log_path();
    auto file = LogFile::create(path, takes_nothing);
    assert_true(file.has_value());
    const IoResult written = file->write_all("line\n");
    assert_false(written.has_value());
    // takes_nothing does not set errno, so EIO has to be supplied by the writing code itself.
    expect_eq(written.error().code, std::error_code(EIO, std::system_category()));
    return {};
}

ORRIN_TEST(a_create_that_fails_names_the_path) {
    // O_CREAT makes the file but not its parent directory, hence ENOENT.
    const auto file = LogFile::create("/nonexistent-directory/run.log");
    assert_false(file.has_value());
    expect_eq(file.error().code, std::error_code(ENOENT, std::system_category()));
    expect_eq(file.error().detail, "/nonexistent-directory/run.log");
    return {};
}

std::string temp_path(std::string_view name) { return test_temporary_directory() + "/" + std::string(name); }

ORRIN_TEST(opens_regular_files_and_character_devices_only_without_waiting) {
    const std::string regular = temp_path("regular");
    const std::string fifo = temp_path("fifo");
    const std::string missing_directory = temp_path("missing") + "/log";
    assert_eq(::mkfifo(fifo.c_str(), 0600), 0);

    struct Row {
        std::string path;
        /// The refusal's description; nothing when the file opens.
        std::optional<std::string> refusal;
    };
    // The FIFO's open fails with ENXIO, yet create reports it as EINVAL, hence error 22. The
    // directory is refused by open itself, so its row has the system's own text and not the one
    // about file types.
    const std::vector<Row> rows = {
        {regular, std::nullopt},
        {"/dev/null", std::nullopt},
        // Nobody reads it: opening it must neither block nor succeed.
        {fifo, fifo + ": not a regular file or character device: Invalid argument (os error 22)"},
        {missing_directory, missing_directory + ": No such file or directory (os error 2)"},
        {test_temporary_directory(), test_temporary_directory() + ": Is a directory (os error 21)"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.path);
        std::expected<LogFile, IoError> file = LogFile::create(row.path);
        if (row.refusal) {
            assert_false(file);
            expect_eq(file.error().describe(), *row.refusal);
        } else {
            // The error may be read only when there is one, so the description is built behind a
            // check.
            assert_true(file.has_value(), file ? std::string() : file.error().describe());
            expect_true(file->write_all("line\n"));
        }
    }
    return {};
}

}  // namespace reports::log_file
