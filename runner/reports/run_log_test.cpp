/*
 * Tests the log at two levels: the text of single lines, built from completions made in memory,
 * and the real file behind open_run_log. The file tests read the path back through a separate
 * stream, so they see what has reached the file and not what the log object holds. They also cover
 * the file's permissions and the errors for a failed open and a failed write.
 */
#include "runner/reports/run_log.h"

#include "runner/test.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace reports::run_log {

using namespace orrin;

using namespace std::chrono_literals;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string temp_path(std::string_view name) { return test_temporary_directory() + "/" + std::string(name); }

/// The process's file-creation mask, from the kernel's status file.
std::optional<unsigned> process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "Umask:" is six characters long; std::stoul skips the white space after it and reads the
        // rest as octal, so "0022" becomes 18.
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

ORRIN_TEST(log_lines) {
    TestCompletion ignored_with_reason = completion("i", Ignored{});
    // The helper sets no ignore reason, so this row's completion is finished by hand.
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
        auto _ = orrin::context(row.expected);
        expect_eq(log_line(row.completion), row.expected);
    }
    return {};
}

ORRIN_TEST(creates_or_empties_the_file_and_writes_each_line) {
    const std::string path = temp_path("lines");
    // The temporary stream is destroyed at the end of the statement, so the old text is flushed
    // and the file closed before the log opens it.
    std::ofstream(path) << "old contents that must go\n";
    {
        auto log = open_run_log(path);
        // error() may only be called when there is no value, hence the empty string in the other
        // case.
        assert_true(log.has_value(), log ? std::string() : log.error().describe());
        expect_eq(read_file(path), "");
        assert_true((*log)->log_listed("test", "a::one"));
        // The log is still open here, so the line must reach the file without waiting for a close.
        expect_eq(read_file(path), "test a::one\n");
        assert_true((*log)->log_result(completion("a::two", Passed{})));
        assert_true((*log)->log_listed("benchmark", "b::x"));
    }
    expect_eq(read_file(path), "test a::one\nok a::two\nbenchmark b::x\n");
    return {};
}

ORRIN_TEST(new_file_has_permissions_six_six_six_less_the_umask) {
    // The creation mode counts only for a file that does not exist yet, so this name must not be
    // shared with another test. With a umask of 022 the result is 0644.
    const std::string path = temp_path("mode");
    const auto umask = process_umask();
    if (!umask) orrin::skip("no umask in /proc/self/status");
    assert_true(open_run_log(path).has_value());
    const auto permissions = std::filesystem::status(path).permissions();
    expect_eq(static_cast<unsigned>(permissions), 0666u & ~*umask);
    return {};
}

ORRIN_TEST(missing_directory_is_an_error) {
    const std::string path = temp_path("missing-dir") + "/log.txt";
    const auto log = open_run_log(path);
    assert_false(log.has_value());
    expect_eq(log.error().code, std::error_code(ENOENT, std::system_category()));
    expect_contains(log.error().describe(), path);
    return {};
}

ORRIN_TEST(write_errors_are_returned) {
    // On Linux /dev/full opens normally and fails each write with ENOSPC, which separates a write
    // error from an open error.
    auto log = open_run_log("/dev/full");
    if (!log) orrin::skip("/dev/full is not available");
    const IoResult written = (*log)->log_result(completion("a", Passed{}));
    assert_false(written.has_value());
    expect_eq(written.error().code, std::error_code(ENOSPC, std::system_category()));
    return {};
}

}  // namespace reports::run_log
