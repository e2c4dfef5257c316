/*
 * Checks the terminal lookup in two stages: first the directory list built from the variables and
 * home directory, then the description found through real files in a temporary directory. Both
 * tests run a table of cases against a fake environment, so the variables and home of the machine
 * running them play no part. Each installed file carries its own label as the terminal name, and
 * comparing that name shows which file the search chose.
 */
#include "runner/terminal/terminal_lookup.h"

#include "runner/test.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace terminal::terminal_lookup {

using namespace orrin;

namespace fs = std::filesystem;

// Both lambdas capture by value, so the returned environment stays valid after the arguments are
// gone. A name missing from the map reads as unset, which differs from one mapped to an empty
// string.
TerminalEnvironment fake_environment(std::map<std::string, std::string> variables, std::optional<std::string> home = {}) {
    TerminalEnvironment environment;
    environment.variable = [variables](std::string_view name) -> std::optional<std::string> {
        auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
    environment.home_directory = [home] { return home; };
    return environment;
}

// Writes the low byte first, whatever the byte order of the host: octal 0432 is 0x011a and comes
// out as 1a 01.
void put16(std::string& out, int value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

/// A legacy description whose only capability is the names line.
std::string named_description(const std::string& name) {
    std::string out;
    put16(out, 0432);
    // The length counts the terminating NUL, which is appended after the name below.
    put16(out, static_cast<int>(name.size() + 1));
    // The remaining header counts are zero, so nothing has to follow the names. With the two
    // values above, the header takes 12 bytes.
    for (int i = 0; i < 4; ++i) put16(out, 0);
    out += name;
    out += '\0';
    // The label "home" gives 12 + 4 + 1 = 17 bytes and gets one byte of padding; "hex" gives 16
    // and gets none.
    if (out.size() % 2) out += '\0';  // the numbers would start on an even offset
    return out;
}

struct TerminalLookupTest {
    std::string dir(const std::string& name) const { return (root_ / name).string(); }

    /// Writes a description named `label` as D/sub/term.
    void install(const std::string& directory, const std::string& sub, const std::string& term, const std::string& label) {
        // Directories that already exist are accepted, so one database can receive several
        // entries, and sub may itself contain a slash, as ".terminfo/x" does.
        fs::create_directories(root_ / directory / sub);
        // The stream is a temporary, so the file is closed, and its contents written out, by the
        // end of this statement and before any lookup.
        std::ofstream(root_ / directory / sub / term, std::ios::binary) << named_description(label);
    }

    // Parent of every database in the tests. install creates directories below it while dir only
    // composes a path, which is how dir("nope") can name a missing one.
    fs::path root_ = test_temporary_directory();
};

std::string found_name(const std::optional<TerminalDescription>& description) {
    return description ? description->names.front() : "none";
}

// Only the list is compared, so the directories named here need not exist. Order and duplicates
// both count.
ORRIN_FIXTURE_TEST(directory_list, TerminalLookupTest) {
    const std::vector<std::string> fixed = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"};
    struct Case {
        std::string name;
        std::map<std::string, std::string> variables;
        std::optional<std::string> home;
        std::vector<std::string> expected;
    };
    // The parameter is a copy, so appending to it leaves fixed unchanged for the other rows.
    auto with_fixed = [&](std::vector<std::string> first) {
        first.insert(first.end(), fixed.begin(), fixed.end());
        return first;
    };
    // The empty-entry rows pin down the splitting: n colons give n + 1 entries, so ":" yields the
    // default twice and an empty value yields it once. An invalid byte discards the whole of
    // TERMINFO_DIRS and brings back the fixed list, while TERMINFO keeps such a byte.
    const std::vector<Case> cases = {
        {"nothing set, no home", {}, std::nullopt, fixed},
        {"home", {}, "/home/u", with_fixed({"/home/u/.terminfo"})},
        {"TERMINFO first", {{"TERMINFO", "/t"}}, "/home/u", with_fixed({"/t", "/home/u/.terminfo"})},
        {"TERMINFO_DIRS replaces the rest", {{"TERMINFO_DIRS", "/a:/b"}}, "/home/u", {"/a", "/b"}},
        {"TERMINFO then TERMINFO_DIRS", {{"TERMINFO", "/t"}, {"TERMINFO_DIRS", "/a"}}, std::nullopt, {"/t", "/a"}},
        {"leading empty entry", {{"TERMINFO_DIRS", ":/a"}}, std::nullopt, {"/usr/share/terminfo", "/a"}},
        {"trailing empty entry", {{"TERMINFO_DIRS", "/a:"}}, std::nullopt, {"/a", "/usr/share/terminfo"}},
        {"only an empty entry", {{"TERMINFO_DIRS", ""}}, "/home/u", {"/usr/share/terminfo"}},
        {"TERMINFO and an empty TERMINFO_DIRS", {{"TERMINFO", "/t"}, {"TERMINFO_DIRS", ""}}, std::nullopt, {"/t", "/usr/share/terminfo"}},
        {"two empty entries", {{"TERMINFO_DIRS", ":"}}, std::nullopt, {"/usr/share/terminfo", "/usr/share/terminfo"}},
        {"TERMINFO_DIRS not UTF-8", {{"TERMINFO_DIRS", "/a\xff"}}, std::nullopt, fixed},
        {"TERMINFO any bytes", {{"TERMINFO", "/t\xff"}}, std::nullopt, with_fixed({"/t\xff"})},
    };
    for (const auto& row : cases) {
        // The context needs a named variable to last until the end of the iteration; an unnamed
        // temporary would be gone before the check runs.
        auto _ = orrin::context(row.name);
        expect_eq(terminal_directories(fake_environment(row.variables, row.home)), row.expected);
    }
    return {};
}

ORRIN_FIXTURE_TEST(finds_the_first_file_in_list_order, TerminalLookupTest) {
    install("one", "x", "xterm", "one-plain");
    install("two", "x", "xterm", "two-plain");
    // "78" is the hexadecimal code of 'x', the first letter of xterm.
    install("hex", "78", "xterm", "hex");
    install("both", "x", "xterm", "both-plain");
    install("both", "78", "xterm", "both-hex");
    install("garbage", "x", "xterm", "unused");
    // Opening the stream truncates the valid file just installed. The install call is still
    // needed, because a stream does not create the directories above its file.
    std::ofstream(root_ / "garbage" / "x" / "xterm", std::ios::binary) << "not a description";
    // The bytes c3 a9 encode U+00E9, so the plain subdirectory has a two-byte name and its hex
    // counterpart is "e9".
    install("utf8", "\xc3\xa9", "\xc3\xa9t", "e-plain");
    install("utf8hex", "e9", "\xc3\xa9t", "e-hex");
    install("home", ".terminfo/x", "xterm", "home");

    struct Case {
        std::string name;
        std::map<std::string, std::string> variables;
        std::optional<std::string> home;
        std::string expected;
    };
    // Rows that must miss after a search set TERMINFO_DIRS, which keeps the system directories,
    // and any real entry there, out of the list. In the garbage row "one" holds a good xterm, yet
    // the result is "none" because the broken file came first. The climbing row names a file that
    // exists: two/./../one/x/xterm is one/x/xterm, so without the slash check it would give
    // "one-plain". An unset TERM gets no mintty fallback, but an empty one does.
    const std::vector<Case> cases = {
        {"TERMINFO", {{"TERM", "xterm"}, {"TERMINFO", dir("one")}}, std::nullopt, "one-plain"},
        {"TERMINFO_DIRS order", {{"TERM", "xterm"}, {"TERMINFO_DIRS", dir("two") + ":" + dir("one")}}, std::nullopt, "two-plain"},
        {"missing directory skipped", {{"TERM", "xterm"}, {"TERMINFO_DIRS", dir("nope") + ":" + dir("one")}}, std::nullopt, "one-plain"},
        {"hex directory", {{"TERM", "xterm"}, {"TERMINFO_DIRS", dir("hex") + ":" + dir("one")}}, std::nullopt, "hex"},
        {"plain before hex", {{"TERM", "xterm"}, {"TERMINFO_DIRS", dir("both")}}, std::nullopt, "both-plain"},
        {"hex of a multibyte first character", {{"TERM", "\xc3\xa9t"}, {"TERMINFO_DIRS", dir("utf8hex")}}, std::nullopt, "e-hex"},
        {"multibyte first character", {{"TERM", "\xc3\xa9t"}, {"TERMINFO_DIRS", dir("utf8")}}, std::nullopt, "e-plain"},
        {"home directory", {{"TERM", "xterm"}}, dir("home"), "home"},
        {"garbage ends the search", {{"TERM", "xterm"}, {"TERMINFO_DIRS", dir("garbage") + ":" + dir("one")}}, std::nullopt, "none"},
        {"TERM unset", {{"TERMINFO", dir("one")}}, std::nullopt, "none"},
        {"TERM empty", {{"TERM", ""}, {"TERMINFO", dir("one")}}, std::nullopt, "none"},
        {"TERM not UTF-8", {{"TERM", "x\xff"}, {"TERMINFO", dir("one")}}, std::nullopt, "none"},
        {"not installed", {{"TERM", "vt999"}, {"TERMINFO_DIRS", dir("one")}}, std::nullopt, "none"},
        {"mintty fallback", {{"TERM", "vt999"}, {"TERMINFO_DIRS", dir("one")}, {"MSYSCON", "mintty.exe"}}, std::nullopt, "cygwin"},
        {"mintty fallback after garbage", {{"TERM", "xterm"}, {"TERMINFO_DIRS", dir("garbage")}, {"MSYSCON", "mintty.exe"}}, std::nullopt, "cygwin"},
        {"mintty fallback needs TERM", {{"MSYSCON", "mintty.exe"}}, std::nullopt, "none"},
        {"mintty fallback for empty TERM", {{"TERM", ""}, {"MSYSCON", "mintty.exe"}, {"TERMINFO_DIRS", dir("one")}}, std::nullopt, "cygwin"},
        {"other console", {{"TERM", "vt999"}, {"TERMINFO_DIRS", dir("one")}, {"MSYSCON", "sh.exe"}}, std::nullopt, "none"},
        // A name with "/" would leave the database: D/c/TERM with an absolute
        // TERM is TERM itself, and "../" climbs out of D.
        {"absolute TERM", {{"TERM", dir("one") + "/x/xterm"}, {"TERMINFO_DIRS", dir("two")}}, std::nullopt, "none"},
        {"TERM climbing out", {{"TERM", "../one/x/xterm"}, {"TERMINFO_DIRS", dir("two")}}, std::nullopt, "none"},
        {"mintty fallback for a TERM with /", {{"TERM", "../one/x/xterm"}, {"TERMINFO_DIRS", dir("two")}, {"MSYSCON", "mintty.exe"}}, std::nullopt, "cygwin"},
    };
    for (const auto& row : cases) {
        auto _ = orrin::context(row.name);
        // Runs the whole path from variables to parsed names; "cygwin" can only come from the
        // built-in description, since no installed file has that label.
        expect_eq(found_name(find_terminal_description(fake_environment(row.variables, row.home))), row.expected);
    }
    return {};
}

}  // namespace terminal::terminal_lookup
