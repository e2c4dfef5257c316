// --list in every format, and the source positions that the JSON listing
// reports for every test of every fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Console rows and the JSON listing both expect this full name. Its last part, after "tests::", is
// the function name looked up in the source and is 52 characters long, a length that
// JsonListingOfOrrinTests uses as a number.
const std::string main_test = "tests::randomized_binding_values_follow_logical_slice_order";

// Kept in the order the listing must print: by byte value, so "Alpha" comes before "alpha". The 17
// entries match the "17 tests" totals written out below; a test added to the fixture needs a line
// here and new totals in the rows.
const std::string basic_names[] = {
    "basic::Alpha",
    "basic::alpha",
    "basic::fails_check",
    "basic::fails_foreign_exception",
    "basic::fails_returned_error",
    "basic::fails_thrown_int",
    "basic::ignored_plain",
    "basic::ignored_with_reason",
    "basic::passes",
    "basic::passes_with_output",
    "basic::prints_markup",
    "basic::prints_odd_bytes",
    "basic::should_fail_mismatch",
    "basic::should_fail_no_panic",
    "basic::should_fail_non_text",
    "basic::should_fail_passes",
    "basic::should_fail_with_text_passes",
};

// Filters basic_names without reordering them and leaves out the blank line and the total, which
// each row appends itself. The parameter is a plain function pointer, so only lambdas that capture
// nothing can be passed.
std::string name_lines(bool (*keep)(const std::string&)) {
    std::string text;
    for (const auto& name : basic_names) {
        if (keep(name)) text += name + ": test\n";
    }
    return text;
}

TEST(Listing, ConsoleListings) {
    struct Row {
        const char* program;
        std::vector<std::string> args;
        Env env;
        std::string out;
    };
    auto all = [](const std::string&) { return true; };
    // Picks by name, not by attribute, so it mirrors --exclude-should-panic only while every
    // should-fail test of the fixture has "should_fail" in its name. Five of the 17 names match,
    // which leaves the 12 that the row expects.
    auto not_should_fail = [](const std::string& name) { return name.find("should_fail") == std::string::npos; };
    const std::string basic_all = name_lines(all);
    // A full listing is the name lines, a blank line and a total; -q drops the last two, so -q
    // with nothing to list prints nothing at all. The shuffle rows expect the unshuffled order,
    // and the --exact row passes its names in reverse to show that the order of arguments does not
    // matter. With --format junit the listing is still the console text.
    const std::vector<Row> rows = {
        {orrin_tests, {"--list"}, {}, main_test + ": test\n\n1 test, 0 benchmarks\n"},
        {orrin_tests, {"--list", "-q"}, {}, main_test + ": test\n"},
        {orrin_tests, {"--list", "--ignored"}, {}, "0 tests, 0 benchmarks\n"},
        {orrin_tests, {"--list", "--ignored", "-q"}, {}, ""},
        {orrin_tests, {"--list", "-Z", "unstable-options", "--format", "junit"}, preview(),
         main_test + ": test\n\n1 test, 0 benchmarks\n"},
        {fixture_basic, {"--list"}, {}, basic_all + "\n17 tests, 0 benchmarks\n"},
        {fixture_basic, {"--list", "-Z", "unstable-options", "--shuffle-seed", "3"}, preview(),
         basic_all + "\n17 tests, 0 benchmarks\n"},
        {fixture_basic, {"--list", "-Z", "unstable-options", "--shuffle"}, preview(),
         basic_all + "\n17 tests, 0 benchmarks\n"},
        {fixture_basic, {"--list", "--ignored"}, {},
         "basic::ignored_plain: test\nbasic::ignored_with_reason: test\n\n2 tests, 0 benchmarks\n"},
        {fixture_basic, {"--list", "-Z", "unstable-options", "--exclude-should-panic"}, preview(),
         name_lines(not_should_fail) + "\n12 tests, 0 benchmarks\n"},
        {fixture_basic, {"--list", "--exact", "basic::passes", "basic::Alpha"}, {},
         "basic::Alpha: test\nbasic::passes: test\n\n2 tests, 0 benchmarks\n"},
        {fixture_bench, {"--list"}, {},
         "bench::iter: benchmark\nbench::iter_long_name: benchmark\nbench::plain: test\n\n1 test, 2 benchmarks\n"},
        {fixture_bench, {"--list", "--bench"}, {},
         "bench::iter: benchmark\nbench::iter_long_name: benchmark\nbench::plain: test\n\n1 test, 2 benchmarks\n"},
        {fixture_bench, {"--list", "iter"}, {}, "bench::iter: benchmark\nbench::iter_long_name: benchmark\n\n0 tests, 2 benchmarks\n"},
        {fixture_bench, {"--list", "plain"}, {}, "bench::plain: test\n\n1 test, 0 benchmarks\n"},
    };
    for (const auto& row : rows) check_run({row.program, row.args, row.env}, {row.out, "", 0});
}

TEST(Listing, JsonListingOfOrrinTests) {
    auto position = declared_position("crates/orrin-tests/src/main.cpp", "randomized_binding_values_follow_logical_slice_order");
    // Has to stop the test here, because the lines below dereference the optional.
    ASSERT_TRUE(position) << "no declaration of the test found in crates/orrin-tests/src/main.cpp";
    std::string line = std::to_string(position->first);
    std::string column = std::to_string(position->second);
    // The end column is exclusive: start plus the 52 characters of the function name, so a name
    // starting at column 6 would end at 58. A name never spans lines, which is why the expected
    // text uses the same line number twice.
    std::string end_column = std::to_string(position->second + 52);
    check_run({orrin_tests, {"--list", "-Z", "unstable-options", "--format=json"}, preview()},
              {"{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
               "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"" +
                   main_test +
                   "\", \"ignore\": false, \"ignore_message\": \"\", \"source_path\": \"crates/orrin-tests/src/main.cpp\", "
                   "\"start_line\": " +
                   line + ", \"start_col\": " + column + ", \"end_line\": " + line + ", \"end_col\": " + end_column +
                   " }\n"
                   "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, \"total\": 1, "
                   "\"ignored\": 0 }\n",
               "", 0});
}

// Shows that "ignore" tells whether this run would skip the test, not whether it is marked as
// ignored. The same entry is true by default but false under --include-ignored and --ignored, and
// the "ignored" total goes from 2 to 0 with it. Under --ignored the list itself also shrinks to 2
// tests.
TEST(Listing, JsonListingCountsAndIgnoreFlags) {
    struct Row {
        std::vector<std::string> args;
        std::string ignored_plain_line;
        std::string completed_line;
    };
    const std::string base = "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"basic::ignored_plain\", ";
    // Ends right before the line number, so the search matches wherever the test stands in the
    // fixture. The numbers themselves are checked in SourcePositionsAreThoseOfTheNames.
    const std::string position = "\"source_path\": \"tests/fixtures/fixture_basic.cpp\", \"start_line\": ";
    const std::vector<Row> rows = {
        {{}, base + "\"ignore\": true, \"ignore_message\": \"\", " + position,
         "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 17, \"benchmarks\": 0, \"total\": 17, \"ignored\": 2 }\n"},
        {{"--include-ignored"}, base + "\"ignore\": false, \"ignore_message\": \"\", " + position,
         "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 17, \"benchmarks\": 0, \"total\": 17, \"ignored\": 0 }\n"},
        {{"--ignored"}, base + "\"ignore\": false, \"ignore_message\": \"\", " + position,
         "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, \"total\": 2, \"ignored\": 0 }\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"--list", "-Z", "unstable-options", "--format=json"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ProcessRequest request{fixture_basic, args, preview()};
        SCOPED_TRACE(describe(request));
        ProcessResult result = run_process(request);
        EXPECT_EQ(result.status, 0);
        // The first and last lines are pinned at the ends of the output, and the entry of interest
        // is only searched for in between, so the other discovered lines are not compared here.
        EXPECT_TRUE(result.out.starts_with("{ \"type\": \"suite\", \"event\": \"discovery\" }\n")) << result.out;
        EXPECT_NE(result.out.find(row.ignored_plain_line), std::string::npos) << result.out;
        EXPECT_TRUE(result.out.ends_with(row.completed_line)) << result.out;
    }
}

// Every position in a JSON listing is where the test function's name stands in its source.
TEST(Listing, SourcePositionsAreThoseOfTheNames) {
    auto jq = find_program("jq");
    // The return matters: a skip or failure raised inside the helper leaves only the helper, and
    // the code below dereferences jq.
    if (!jq) return skip_or_fail_when_missing("jq");
    for (const char* program :
         {orrin_tests, fixture_basic, fixture_slow, fixture_bench, fixture_many, fixture_worked_example}) {
        SCOPED_TRACE(program);
        ProcessResult listing = run_process({program, {"--list", "-Z", "unstable-options", "--format=json"}, preview()});
        ASSERT_EQ(listing.status, 0) << listing.err;
        // jq takes the listing on its standard input, which the request supplies from a file path.
        std::string input = write_temp_file(listing.out);
        // The select drops the opening and closing suite events, which have no name or position.
        // With -r and @tsv each test becomes one raw line of six tab-separated fields.
        ProcessResult fields = run_process(
            {*jq,
             {"-r", "select(.event == \"discovered\") | [.name, .source_path, .start_line, .start_col, .end_line, "
                    ".end_col] | @tsv"},
             {},
             StdoutTarget::Pipe,
             input});
        ASSERT_EQ(fields.status, 0) << fields.err;
        std::istringstream lines(fields.out);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            SCOPED_TRACE(line);
            std::istringstream columns(line);
            std::string name, path;
            std::size_t start_line = 0, start_col = 0, end_line = 0, end_col = 0;
            // The two texts are cut at tabs; the four numbers can then be read with >>, which
            // skips the remaining tabs as white space.
            std::getline(columns, name, '\t');
            std::getline(columns, path, '\t');
            columns >> start_line >> start_col >> end_line >> end_col;
            // A generated source outside the source tree keeps its absolute path.
            if (path.find("fixture_many") == std::string::npos) {
                EXPECT_FALSE(std::filesystem::path(path).is_absolute());
            }
            // Source text holds only the bare function name, so "basic::passes" is looked up as
            // "passes".
            std::string function = name.substr(name.rfind("::") + 2);
            auto position = declared_position(path, function);
            ASSERT_TRUE(position) << "no declaration of " << function << " in " << path;
            EXPECT_EQ(start_line, position->first);
            EXPECT_EQ(start_col, position->second);
            EXPECT_EQ(end_line, start_line);
            // For "passes" the end column must be the start column plus 6.
            EXPECT_EQ(end_col, start_col + function.size());
        }
        // Without this a program that listed nothing would pass, since the loop would have checked
        // no line.
        EXPECT_GT(count, 0);
    }
}

TEST(Listing, LogFileNamesEveryListedEntry) {
    std::string path = temp_path("list.log");
    // A log left by an earlier run could satisfy the comparison below even if this run wrote none.
    // Removing a file that does not exist is not an error.
    std::filesystem::remove(path);
    check_run({fixture_bench, {"--list", "--logfile", path}, {}},
              {"bench::iter: benchmark\nbench::iter_long_name: benchmark\nbench::plain: test\n\n1 test, 2 benchmarks\n",
               "warning: `--logfile` is deprecated", 0});
    // The log puts the kind before the name and has no totals, unlike the console listing. The
    // fallback text makes an absent file show up as a readable mismatch, distinct from an empty
    // one.
    EXPECT_EQ(read_file(path).value_or("<missing>"),
              "benchmark bench::iter\nbenchmark bench::iter_long_name\ntest bench::plain\n");
}

}  // namespace
}  // namespace orrin::e2e
