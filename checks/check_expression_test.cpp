/*
 * Tests the lookup of a failed check's source text at three levels: on strings in memory, on files
 * with chosen modification times, and in the reports of checks that really fail. The last kind
 * reads this very file, so the calls written in it are also the expected text. Contents are cached
 * by path for the whole process, which is why each file case uses a name of its own.
 */
#include "checks/check_expression.h"

#include "runner/test.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "checks/checks.h"
#include "checks/check_test_support.h"

namespace checks::check_expression {

using namespace orrin;

// One position in one source text; an expected nullopt means that no call may be shown for it.
struct CallRow {
    const char* name;
    std::string source;
    unsigned line;
    unsigned column;
    std::optional<std::string> expected;
};

ORRIN_TEST(reads_the_call_at_the_parenthesis_or_nothing) {
    // Columns count from 1 and point at the parenthesis. In the first row, 4 blanks, "orrin::" and
    // "assert_eq" fill 20 columns, so it stands at 21. Two rows share a line and differ only in
    // column, 12 and 29, to show that the column picks the call.
    const CallRow rows[] = {
        {"single call", "    orrin::assert_eq(parsed.count(\"verbose\"), 2);\n", 1, 21,
         "orrin::assert_eq(parsed.count(\"verbose\"), 2)"},
        {"first of two on a line", "  assert_eq(a, 1); expect_ne(b(), \"x)\");\n", 1, 12, "assert_eq(a, 1)"},
        {"second of two on a line", "  assert_eq(a, 1); expect_ne(b(), \"x)\");\n", 1, 29, "expect_ne(b(), \"x)\")"},
        {"spread over lines", "x;\n  orrin::expect_eq(\n      total(items),  // all of them\n      3,\n      \"sum\"\n  );\n",
         2, 19, "orrin::expect_eq(total(items), 3, \"sum\")"},
        {"comment and block comment", "assert_lt(/* low */ a,\n  b);\n", 1, 10, "assert_lt(a, b)"},
        {"template arguments", "  orrin::assert_throws<std::out_of_range>([] { f(')'); });\n", 1, 42,
         "orrin::assert_throws<std::out_of_range>([] { f(')'); })"},
        {"digit separators and raw text", "expect_eq(1'000, R\"x(a)\"b)x\");\n", 1, 10,
         "expect_eq(1'000, R\"x(a)\"b)x\")"},
        {"escaped quote", "assert_true(s == \"\\\")\", \"q\");\n", 1, 12, "assert_true(s == \"\\\")\", \"q\")"},
        {"a user's macro is located at its name", "  CHECK_SUM(1, 2);\n", 1, 3, std::nullopt},
        {"a parenthesis of another function", "  compute(1, 2);\n", 1, 10, std::nullopt},
        {"a column that is not a parenthesis", "  assert_eq(1, 2);\n", 1, 5, std::nullopt},
        {"past the line's end", "  assert_eq(1, 2);\n", 1, 40, std::nullopt},
        {"past the file's end", "  assert_eq(1, 2);\n", 3, 12, std::nullopt},
        {"never closed", "  assert_eq(1,\n  2;\n", 1, 12, std::nullopt},
        {"a preprocessor line inside", "  assert_eq(1,\n#if X\n  2);\n", 1, 12, std::nullopt},
        {"a string cut by a line break", "  assert_eq(\"a\n\", 2);\n", 1, 12, std::nullopt},
    };
    for (const CallRow& row : rows) {
        // Lives for one round of the loop, so a failure names its own row only.
        auto _ = orrin::context(row.name);
        expect_eq(check_call_text(row.source, row.line, row.column), row.expected);
    }
    return {};
}

/// A source file of the test's own, dated before the program's file unless told otherwise.
class SourceFile {
public:
    SourceFile(const std::string& name, const std::string& text, bool edited_after_build = false)
        : path_(test_temporary_directory() + "/" + name + ".cpp") {
        // The temporary stream is closed at the end of this statement. It has to be, since a later
        // flush would replace the time set below.
        std::ofstream(path_) << text;
        if (!edited_after_build) {
            // About twenty years back, well before the test program can have been built.
            std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
        } else {
            // An hour ahead, so the file counts as edited even when the program was built moments
            // ago.
            std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
        }
    }
    std::string path() const { return path_.string(); }
    void remove() { std::filesystem::remove(path_); }

private:
    std::filesystem::path path_;
};

ORRIN_TEST(reads_a_file_once_and_leaves_out_missing_and_edited_files) {
    SourceFile kept("orrin_check_kept", "void f() {\n    assert_eq(x, 2);\n}\n");
    // This first lookup fills the cache; the parenthesis follows 4 blanks and 9 letters, hence
    // column 14.
    expect_eq(check_call_text_in_file(kept.path(), 2, 14), "assert_eq(x, 2)");
    // What was read is kept: the text stays while the file is gone.
    kept.remove();
    expect_eq(check_call_text_in_file(kept.path(), 2, 14), "assert_eq(x, 2)");

    SourceFile gone("orrin_check_gone", "assert_eq(x, 2);\n");
    // Removed before any lookup, so unlike the file above it has no cached text to fall back on.
    gone.remove();
    expect_eq(check_call_text_in_file(gone.path(), 1, 10), std::nullopt);

    SourceFile edited("orrin_check_edited", "assert_eq(x, 2);\n", true);
    expect_eq(check_call_text_in_file(edited.path(), 1, 10), std::nullopt);
    return {};
}

// Turning the details off is process-wide: no other test runs meanwhile.
ORRIN_TEST(the_line_goes_after_the_messages_first_line_unless_turned_off, orrin::exclusive()) {
    // Kept so that the setting can be put back for the tests that follow.
    const bool details_were_shown = report_details_shown();
    show_report_details(true);
    // This file's own checks, as the compiler locates them.
    const testing::Captured shown = testing::run_captured([] {
        const int parsed = 1;
        // The expected output below quotes this call word for word, so the two must be changed
        // together.
        orrin::assert_eq(parsed, 2, "count");
    });
    // The stop's own message carries no check line; only the written report does.
    expect_eq(shown.stop, std::optional<std::string>("assertion `left == right` failed: count\n  left: 1\n right: 2"));
    expect_contains(shown.output,
                    ":\nassertion `left == right` failed: count\n check: orrin::assert_eq(parsed, 2, \"count\")\n"
                    "  left: 1\n right: 2\n");

    // Turned off, the report is the message alone, byte for byte as without the feature.
    show_report_details(false);
    const std::source_location here = std::source_location::current();
    const std::string without_source = with_check_source("message\nmore", here);
    const testing::Captured plain = testing::run_captured([] {
        const int parsed = 1;
        orrin::assert_eq(parsed, 2);
    });
    // Put back before the expectations, so that their own failures are reported under the former
    // setting.
    show_report_details(details_were_shown);
    expect_eq(without_source, "message\nmore");
    // The values directly follow the first line, which leaves no room for a check line between
    // them.
    expect_contains(plain.output, ":\nassertion `left == right` failed\n  left: 1\n right: 2\n");
    expect_false(plain.output.contains(" check: "), plain.output);
    return {};
}

}  // namespace checks::check_expression
