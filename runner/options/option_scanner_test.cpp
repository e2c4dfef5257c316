/*
 * Exercises the scanner and the help layout against small tables declared here. The scan tests
 * share one table and compare either the full result or the exact refusal message, row by row. The
 * layout tests bring their own tables, because row widths and the presence of letters are what
 * they vary. Expected texts are spelled out in full, so a change in wording, spacing or wrapping
 * shows up as a failure.
 */
#include "runner/options/option_scanner.h"

#include "runner/test.h"

#include <array>
#include <string>
#include <vector>

namespace options::option_scanner {

using namespace orrin;

namespace {

using enum OptionKind;

// A table unrelated to the runner's: the scanner knows no option by meaning.
constexpr std::array<OptionDeclaration, 6> table{{
    {'a', "all", "", "Everything", Flag, true},
    {'\0', "name", "NAME", "A name", Value, true},
    {'r', "rule", "RULE", "A rule, any number of times", Repeatable, true},
    {'v', "", "LEVEL", "Level only by letter", Value, true},
    {'b', "", "", "Flag only by letter", Flag, true},
    {'\0', "old", "", "Hidden", Flag, false},
}};
// Positions in the table above, so the two must keep the same order.
enum : std::size_t { All, Name, Rule, Level, B, Old };

using Words = std::vector<std::string>;

// The expected outcome with counts and values split into parallel lists, each needing one entry
// per table option because the comparison loop indexes them by table position.
struct Scanned {
    std::vector<std::size_t> counts;
    std::vector<Words> values;
    Words free;
};

}  // namespace

// Covers the accepted spellings: letter, long name, cluster, and a value attached or in the next
// word. Several rows fix who wins a doubtful word: "-va" gives v the value "a" instead of setting
// a, and "-v --" gives v the value "--" instead of ending the options. The repeated rule row mixes
// four spellings and expects the values in command-line order under one count of 4.
ORRIN_TEST(scan_arguments_records_options_values_and_free_arguments) {
    struct Row {
        Words args;
        Scanned expected;
    };
    const Words none;
    const Row rows[] = {
        {{}, {{0, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {}}},
        {{"-a"}, {{1, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {}}},
        {{"--all"}, {{1, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {}}},
        {{"--a"}, {{1, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {}}},
        {{"--v=3"}, {{0, 0, 0, 1, 0, 0}, {none, none, none, {"3"}, none, none}, {}}},
        {{"-ab"}, {{1, 0, 0, 0, 1, 0}, {none, none, none, none, none, none}, {}}},
        {{"-av3"}, {{1, 0, 0, 1, 0, 0}, {none, none, none, {"3"}, none, none}, {}}},
        {{"-va"}, {{0, 0, 0, 1, 0, 0}, {none, none, none, {"a"}, none, none}, {}}},
        {{"-v", "-a"}, {{0, 0, 0, 1, 0, 0}, {none, none, none, {"-a"}, none, none}, {}}},
        {{"-v", "--"}, {{0, 0, 0, 1, 0, 0}, {none, none, none, {"--"}, none, none}, {}}},
        {{"--name", "x"}, {{0, 1, 0, 0, 0, 0}, {none, {"x"}, none, none, none, none}, {}}},
        {{"--name=x=y"}, {{0, 1, 0, 0, 0, 0}, {none, {"x=y"}, none, none, none, none}, {}}},
        {{"--name="}, {{0, 1, 0, 0, 0, 0}, {none, {""}, none, none, none, none}, {}}},
        {{"--name", "--all"}, {{0, 1, 0, 0, 0, 0}, {none, {"--all"}, none, none, none, none}, {}}},
        {{"--name", ""}, {{0, 1, 0, 0, 0, 0}, {none, {""}, none, none, none, none}, {}}},
        {{"-r", "1", "--rule=2", "-r3", "--r", "4"},
         {{0, 0, 4, 0, 0, 0}, {none, none, {"1", "2", "3", "4"}, none, none, none}, {}}},
        {{"x", "-a", "y"}, {{1, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {"x", "y"}}},
        {{"-", ""}, {{0, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {"-", ""}}},
        {{"--", "-a", "--", "--bogus"}, {{0, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {"-a", "--", "--bogus"}}},
        {{"-a", "--", "-a"}, {{1, 0, 0, 0, 0, 0}, {none, none, none, none, none, none}, {"-a"}}},
        {{"--old"}, {{0, 0, 0, 0, 0, 1}, {none, none, none, none, none, none}, {}}},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(orrin::debug_rendering(row.args));
        const auto result = scan_arguments(table, row.args);
        orrin::value_or_stop(result);
        // Compared before the loop, which indexes the options by table position.
        assert_eq(result->options.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Names the option position inside the row's context; the inner variable hides the
            // outer one without ending it.
            auto _ = orrin::context("option " + std::to_string(i));
            expect_eq(result->options[i].count, row.expected.counts[i]);
            expect_eq(result->options[i].values, row.expected.values[i]);
        }
        expect_eq(result->free_arguments, row.expected.free);
    }
    return {};
}

// Each row expects one message, even where several problems are present. The name is quoted as
// typed for malformed words, so "-r" and "--rule" differ, while a repetition uses the long name
// from the table whichever spelling was used.
ORRIN_TEST(scan_arguments_refuses_the_first_problem_then_repetitions_in_table_order) {
    struct Row {
        Words args;
        std::string message;
    };
    // "---all" loses only two dashes and is looked up as "-all". In "-a-" the second dash is an
    // ordinary unknown letter, because the word does not begin with two.
    const Row rows[] = {
        {{"--bogus"}, "Unrecognized option: 'bogus'"},
        {{"--bogus=1"}, "Unrecognized option: 'bogus'"},
        {{"--ALL"}, "Unrecognized option: 'ALL'"},
        {{"--al"}, "Unrecognized option: 'al'"},
        {{"--=x"}, "Unrecognized option: ''"},
        {{"---all"}, "Unrecognized option: '-all'"},
        {{"--x"}, "Unrecognized option: 'x'"},
        {{"-x"}, "Unrecognized option: 'x'"},
        {{"-ax"}, "Unrecognized option: 'x'"},
        {{"-a-"}, "Unrecognized option: '-'"},
        {{"-\xc3\xa9"}, "Unrecognized option: '\xc3\xa9'"},
        {{"--all="}, "Option 'all' does not take an argument"},
        {{"--a=1"}, "Option 'a' does not take an argument"},
        {{"--name"}, "Argument to option 'name' missing"},
        {{"-r"}, "Argument to option 'r' missing"},
        {{"--rule"}, "Argument to option 'rule' missing"},
        {{"-av"}, "Argument to option 'v' missing"},
        {{"--v"}, "Argument to option 'v' missing"},
        // The first problem in argument order wins, even over repetitions.
        {{"--all=", "--bogus"}, "Option 'all' does not take an argument"},
        {{"--bogus", "--all="}, "Unrecognized option: 'bogus'"},
        {{"-a", "-a", "--name"}, "Argument to option 'name' missing"},
        // Repetitions: the long name when there is one, else the letter.
        {{"-a", "--all"}, "Option 'all' given more than once"},
        {{"-aa"}, "Option 'all' given more than once"},
        {{"-v1", "-v", "2"}, "Option 'v' given more than once"},
        {{"-b", "-b", "-a", "-a"}, "Option 'all' given more than once"},
        {{"--name=1", "-b", "-b", "--name=2"}, "Option 'name' given more than once"},
        {{"--old", "--old"}, "Option 'old' given more than once"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(orrin::debug_rendering(row.args));
        const auto result = scan_arguments(table, row.args);
        // The error is read only after the result is known to hold no value.
        assert_false(result.has_value());
        expect_eq(result.error(), row.message);
    }
    return {};
}

// Uses the width 54 that the help rows use, with rows on both sides of the limit: 50 + 1 + 3 bytes
// is exactly 54 and stays together, 50 + 1 + 4 is 55 and wraps.
ORRIN_TEST(wrap_help_text_places_words_greedily_and_keeps_lines_apart) {
    // One byte over the width, so it can never share a line and has to come out unbroken.
    const std::string fifty_five(55, 'w');
    struct Row {
        std::string name;
        std::string help;
        Words lines;
    };
    // A carriage return before a line end is dropped with it, while one in the middle of a line
    // only separates words, which is why "one\rtwo" stays on one line.
    const Row rows[] = {
        {"empty", "", {}},
        {"blank only", " \n\r\n \t", {}},
        {"trimmed", "  \n one  two\t three \n\n", {"one two three"}},
        {"exactly 54", std::string(50, 'x') + " abc", {std::string(50, 'x') + " abc"}},
        {"55 wraps", std::string(50, 'x') + " abcd", {std::string(50, 'x'), "abcd"}},
        {"long word alone", "a " + fifty_five + " b", {"a", fifty_five, "b"}},
        {"long word first", fifty_five + " b", {fifty_five, "b"}},
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        {"cr kept as blank inside", "one\rtwo", {"one two"}},
        {"empty lines dropped", "one\n\n   \ntwo", {"one", "two"}},
        {"lines never joined", "a\nb", {"a", "b"}},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.name);
        expect_eq(wrap_help_text(row.help, 54), row.lines);
    }
    return {};
}

// Compares the whole block, trailing blanks included. The -b row has no help and is still padded
// to the column, and the hidden entry leaves neither a row nor a line end.
ORRIN_TEST(option_rows_lays_out_letters_names_hints_and_column) {
    // Longer than the description width, so it must stand whole on its row. The declaration below
    // holds only a view of it, so the string has to stay alive until the comparison.
    const std::string long_word(60, 'z');
    // The two long names straddle the column. Four blanks, four of letter padding, two dashes, 12
    // letters and a space make 23, which leaves room for one blank; 13 letters make 24 and send
    // the description to the next line.
    const std::array<OptionDeclaration, 8> rows_table{{
        {'a', "all", "", "Everything", Flag, true},
        {'\0', "name", "NAME", "A name\r\n\r\nSecond line", Value, true},
        {'v', "", "LEVEL", "Letter only", Value, true},
        {'b', "", "", "", Flag, true},
        {'\0', "twelve-chars", "", "row of 23", Flag, true},
        {'\0', "thirteen-char", "", "row of 24", Flag, true},
        {'\0', "long", "", std::string_view(long_word), Flag, true},
        {'\0', "hidden", "", "Never shown", Flag, false},
    }};
    const std::string expected =
        "    -a, --all           Everything\n"
        "        --name NAME     A name\n"
        "                        Second line\n"
        "    -v LEVEL            Letter only\n"
        "    -b                  \n"
        "        --twelve-chars  row of 23\n"
        "        --thirteen-char \n"
        "                        row of 24\n"
        "        --long          " + long_word;
    expect_eq(option_rows(rows_table), expected);
    return {};
}

// With no letter anywhere in the table, long names start right after the four leading blanks. The
// exact text also shows that rows are joined by line ends with none after the last.
ORRIN_TEST(option_rows_uses_no_letter_padding_when_no_option_has_a_letter) {
    const std::array<OptionDeclaration, 2> rows_table{{
        {'\0', "one", "", "First", Flag, true},
        {'\0', "two", "N", "Second", Value, true},
    }};
    expect_eq(option_rows(rows_table), "    --one               First\n    --two N             Second");
    // An empty table gives an empty string, not a blank row.
    expect_eq(option_rows(std::span<const OptionDeclaration>{}), "");
    return {};
}

}  // namespace options::option_scanner
