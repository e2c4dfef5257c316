#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/process.h"

namespace orrin::e2e {

/// The executables under test, as built.
inline constexpr const char* orrin_tests = ORRIN_E2E_ORRIN_TESTS;
inline constexpr const char* fixture_basic = ORRIN_E2E_FIXTURE_BASIC;
inline constexpr const char* fixture_slow = ORRIN_E2E_FIXTURE_SLOW;
inline constexpr const char* fixture_bench = ORRIN_E2E_FIXTURE_BENCH;
inline constexpr const char* fixture_many = ORRIN_E2E_FIXTURE_MANY;
inline constexpr const char* fixture_worked_example = ORRIN_E2E_FIXTURE_WORKED_EXAMPLE;
inline constexpr const char* fixture_writing_tests = ORRIN_E2E_FIXTURE_WRITING_TESTS;

inline constexpr const char* basic_source = "tests/fixtures/fixture_basic.cpp";

using Env = std::vector<std::pair<std::string, std::string>>;

/// The environment switch that allows -Z unstable-options.
Env preview();

/// Replaces what varies from run to run by fixed tokens: the run time
/// ("finished in S.SSs"), execution times ("<S.SSSs>", "exec_time": SECS),
/// benchmark figures, operating-system thread ids in stop reports ("(TID)") and
/// the column of a stop's location (":COL:").
std::string normalise(std::string text);
/// Also replaces every JUnit time attribute by time="SECS".
std::string normalise_junit_times(std::string text);
/// Replaces the whole location of a stop raised inside the runner, which is
/// not the test's business, by "<location>".
std::string normalise_stop_location(std::string text);

/// Expands "{line:MARKER}" to the number of the first line of `source` (relative
/// to the source root) holding MARKER, and "{pos:NAME}" to "LINE:COLUMN" of
/// NAME where a test declaration macro names it ("ORRIN_TEST(NAME").
std::string expand_positions(std::string text, std::string_view source);

/// Line and column (from 1) of a test function's name right after a
/// declaration macro's opening parenthesis in `source` (a path relative to
/// the source root, or absolute).
std::optional<std::pair<std::size_t, std::size_t>> declared_position(std::string_view source,
                                                                       std::string_view name);

/// The contents of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
/// A fresh path in the test process's own temporary folder, which is removed
/// with its contents when the process ends (no file is created).
std::string temp_path(std::string_view stem);
/// Writes `contents` to a fresh temporary file and returns its path.
std::string write_temp_file(std::string_view contents);

/// A text escaped as a JSON report writes it (quotes, backslash, control bytes, DEL).
std::string json_escaped(std::string_view text);
/// A captured output as a JUnit report writes it: CDATA sections, line feeds as &#xA;.
std::string as_cdata(std::string_view text);

struct Expected {
    std::string out;
    std::string err;
    int status = 0;
};

/// Runs the program and compares normalised standard output and error (after
/// expanding positions in the expectation against `source`) and the exit status.
ProcessResult check_run(const ProcessRequest& request, const Expected& expected,
                        std::string_view source = basic_source);

/// jq over a JSON stream kept in a temporary file.
struct JqStream {
    std::string jq;
    std::string path;

    /// Nothing (after skip_or_fail_when_missing) without jq.
    static std::optional<JqStream> of(const std::string& text);
    /// Whether jq reads the whole stream as JSON.
    bool valid() const;
    /// What `jq -r FILTER` prints.
    std::string query(const std::string& filter) const;
};

/// xmllint's check of `document` against the JUnit schema (status 0: valid);
/// nothing (after skip_or_fail_when_missing) without xmllint or the schema.
std::optional<ProcessResult> junit_schema_check(const std::string& document);

/// How many times `part` occurs in `text`, without overlaps.
std::size_t count_of(const std::string& text, const std::string& part);

/// The lines of `text` (without their line feeds) in byte order: with several
/// threads, results come in any order.
std::vector<std::string> sorted_lines(const std::string& text);

/// The command line of a run, for SCOPED_TRACE.
std::string describe(const ProcessRequest& request);

/// For a check whose tool or file is missing: skips the test with the reason,
/// or fails it where the environment variable CI is set (there every check must run).
void skip_or_fail_when_missing(const std::string& what);

}  // namespace orrin::e2e
