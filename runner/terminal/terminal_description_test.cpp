/*
 * Tests the parser on descriptions assembled in memory, and on an installed one where the machine
 * has it. A builder lays out the bytes section by section, so a test can switch the number width,
 * add a user-defined block, cut the result short or overwrite single bytes. The parsed result is
 * then checked for the capabilities it lists and, just as much, for those it must leave out. One
 * test fixes positions in the name tables, because the parser and the builder helpers both work by
 * index.
 */
#include "runner/terminal/terminal_description.h"

#include "runner/test.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "runner/terminal/capability_names.h"

namespace terminal::terminal_description {

using namespace orrin;

// Low byte first. Negative values come out in two's complement, so -1 becomes FF FF, the mark of
// an absent entry.
void put16(std::string& out, int value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// Four bytes, lowest first: 0x10000 is written as 00 00 01 00.
void put32(std::string& out, std::int64_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

/// Builds a compiled description byte by byte, as tic lays it out.
struct DescriptionBuilder {
    // Selects both the magic and the width of the numbers; the two have to agree.
    bool wide = false;
    // Without the closing NUL, which build() appends and includes in the size it writes.
    std::string names = "test|a test terminal";
    std::vector<int> booleans;
    // -1 stands for an absent number and -2 for a cancelled one.
    std::vector<std::int64_t> numbers;
    // nullopt is written as offset -1 and adds nothing to the string table.
    std::vector<std::optional<std::string>> strings;
    // When this is set, user_names must hold exactly the two names described below, as build()
    // reads entries 0 and 1.
    bool user_defined = false;
    std::vector<std::string> user_names;  // one boolean, then one string
    std::string user_string;

    // Builds the string table before writing it out, since its size belongs to the header at the
    // front while its bytes come last.
    std::string build() const {
        std::string out;
        put16(out, wide ? 01036 : 0432);
        put16(out, static_cast<int>(names.size() + 1));
        put16(out, static_cast<int>(booleans.size()));
        put16(out, static_cast<int>(numbers.size()));
        put16(out, static_cast<int>(strings.size()));
        std::string table;
        std::vector<int> offsets;
        for (const auto& value : strings) {
            if (!value) {
                offsets.push_back(-1);
                continue;
            }
            offsets.push_back(static_cast<int>(table.size()));
            table += *value;
            table += '\0';
        }
        put16(out, static_cast<int>(table.size()));
        out += names;
        out += '\0';
        for (int flag : booleans) out += static_cast<char>(flag);
        // The 16-bit values have to start on an even offset, so names and booleans of odd total
        // length get one zero byte.
        if (out.size() % 2) out += '\0';
        for (auto number : numbers) {
            if (wide) put32(out, number);
            else put16(out, static_cast<int>(number));
        }
        for (int offset : offsets) put16(out, offset);
        out += table;
        if (user_defined) {
            if (out.size() % 2) out += '\0';
            // The value comes first and the names after it, the order in which the parser looks
            // for them.
            std::string user_table = user_string + '\0' + user_names[0] + '\0' + user_names[1] + '\0';
            // The five counts: one boolean, no numbers, one string, three items stored in the
            // table (one value and two names), and the table's size.
            put16(out, 1);
            put16(out, 0);
            put16(out, 1);
            put16(out, 3);
            put16(out, static_cast<int>(user_table.size()));
            // The single boolean, set to 1, and a padding byte, as one byte would leave the
            // offsets on an odd position.
            out += '\1';
            out += '\0';
            // The value's offset counts from the start of the table, the two name offsets from the
            // first name. Both can therefore be 0, and with "Tc" as first name the second one
            // starts at 3.
            put16(out, 0);
            put16(out, 0);
            put16(out, static_cast<int>(user_names[0].size() + 1));
            out += user_table;
        }
        return out;
    }
};

// Returns names.size() when the name isn't there.
std::size_t index_of(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return names.size();
}

// Each section ends at the last capability it needs, which also shows that a file may store fewer
// entries than there are standard names. "cols" is cancelled with -2; the other entries not set
// here are absent.
DescriptionBuilder colour_terminal() {
    DescriptionBuilder builder;
    builder.booleans.assign(index_of(boolean_capability_names, "bce") + 1, 0);
    builder.booleans[index_of(boolean_capability_names, "am")] = 1;
    builder.booleans[index_of(boolean_capability_names, "bce")] = 1;
    builder.numbers.assign(index_of(number_capability_names, "pairs") + 1, -1);
    builder.numbers[index_of(number_capability_names, "colors")] = 8;
    builder.numbers[index_of(number_capability_names, "cols")] = -2;
    builder.strings.assign(index_of(string_capability_names, "setab") + 1, std::nullopt);
    builder.strings[index_of(string_capability_names, "sgr0")] = "\x1b[m";
    builder.strings[index_of(string_capability_names, "setaf")] = "\x1b[3%p1%dm";
    builder.strings[index_of(string_capability_names, "setab")] = "\x1b[4%p1%dm";
    return builder;
}

// The file format identifies a standard capability only by its position, so one missing or extra
// name in a table would shift the meaning of all that follow. These positions would reveal such a
// shift.
ORRIN_TEST(standard_order) {
    expect_eq(boolean_capability_names.size(), 44u);
    expect_eq(number_capability_names.size(), 39u);
    expect_eq(string_capability_names.size(), 414u);
    expect_eq(number_capability_names[13], "colors");
    expect_eq(string_capability_names[39], "sgr0");
    expect_eq(string_capability_names[131], "sgr");
    expect_eq(string_capability_names[297], "op");
    expect_eq(string_capability_names[359], "setaf");
    expect_eq(string_capability_names[360], "setab");
    return {};
}

ORRIN_TEST(legacy_and_extended_number_formats) {
    for (bool wide : {false, true}) {
        auto _ = orrin::context(wide ? "32-bit numbers" : "16-bit numbers");
        auto builder = colour_terminal();
        builder.wide = wide;
        // 0x10000 is the smallest value that needs more than 16 bits, so it would be lost if the
        // wide format were read with narrow numbers.
        if (wide) builder.numbers[index_of(number_capability_names, "pairs")] = 0x10000;
        auto description = parse_terminal_description(builder.build());
        // error() may be called only when there is no value, and the message argument is evaluated
        // even on success, hence the conditional.
        assert_true(description.has_value(), description ? std::string() : description.error().message);
        expect_eq(description->names, (std::vector<std::string>{"test", "a test terminal"}));
        expect_eq(description->booleans.size(), 2u);
        expect_true(description->booleans.contains("bce"));
        assert_ne(description->number_capability("colors"), nullptr);
        expect_eq(*description->number_capability("colors"), 8u);
        // The cancelled number must be missing, not appear as a huge unsigned value.
        expect_eq(description->number_capability("cols"), nullptr);
        if (wide) {
            expect_eq(*description->number_capability("pairs"), 0x10000u);
        }
        assert_ne(description->string_capability("setaf"), nullptr);
        expect_eq(*description->string_capability("setaf"), "\x1b[3%p1%dm");
        expect_eq(description->string_capability("op"), nullptr);
        expect_eq(description->strings.size(), 3u);
    }
    return {};
}

// The names "Tc" and "XM" come from the block itself. Finding the value under "XM" shows that
// value offsets and name offsets were each counted from their own start.
ORRIN_TEST(user_defined_capabilities) {
    auto builder = colour_terminal();
    builder.user_defined = true;
    builder.user_names = {"Tc", "XM"};
    builder.user_string = "\x1b[?1006h";
    auto description = parse_terminal_description(builder.build());
    assert_true(description.has_value(), description ? std::string() : description.error().message);
    expect_true(description->booleans.contains("Tc"));
    assert_ne(description->string_capability("XM"), nullptr);
    expect_eq(*description->string_capability("XM"), "\x1b[?1006h");
    return {};
}

ORRIN_TEST(every_truncation_is_refused) {
    auto builder = colour_terminal();
    builder.user_defined = true;
    builder.user_names = {"Tc", "XM"};
    builder.user_string = "x";
    auto bytes = builder.build();
    assert_true(parse_terminal_description(bytes).has_value());
    std::size_t refused = 0;
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // Whole standard sections with a few trailing bytes too short for a
        // user-defined header are a complete description; every other cut is refused.
        if (parse_terminal_description(bytes.substr(0, size)).has_value()) continue;
        ++refused;
    }
    // The standard sections end on an even offset here, so 0 to 9 bytes after them are too few for
    // the 10-byte header and are ignored. That makes ten accepted lengths at most.
    expect_ge(refused, bytes.size() - 10);
    return {};
}

ORRIN_TEST(refuses_malformed_files) {
    auto good = colour_terminal().build();
    // Overwrites bytes in a copy without changing the length, so later sections stay where they
    // were.
    auto with = [&](std::size_t at, std::string_view replacement) {
        auto bytes = good;
        bytes.replace(at, replacement.size(), replacement);
        return bytes;
    };
    // The header is 12 bytes and the names are 20, so 12 + 20 is their NUL. The string table is 4
    // + 10 + 10 = 24 bytes, and the last two offsets take the 4 bytes before it; 28 from the end
    // is thus the offset of setaf, set to 4095. A names size of 0x7fff passes the sign check and
    // fails only because the file is shorter.
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"empty", ""},
        {"wrong magic", with(0, "\x1b\x02")},
        {"negative count", with(2, "\xff\xff")},
        {"names larger than the file", with(2, std::string("\xff\x7f", 2))},
        {"names without NUL", with(12 + 20, "!")},
        {"string table larger than the file", with(10, std::string("\xff\x0f", 2))},
        {"string offset past the table", with(good.size() - 26 - 2, std::string("\xff\x0f", 2))},
        {"string without NUL", good.substr(0, good.size() - 1) + "x"},
    };
    for (const auto& [name, bytes] : cases) {
        auto _ = orrin::context(name);
        auto description = parse_terminal_description(bytes);
        assert_false(description.has_value());
        expect_true(description.error().message.starts_with("malformed terminal description"));
    }
    return {};
}

// Reads a real file, so the layout isn't checked only against this file's own builder. The first
// path that opens is used.
ORRIN_TEST(reads_an_installed_description) {
    std::optional<std::string> bytes;
    for (const char* path : {"/usr/share/terminfo/x/xterm-256color", "/lib/terminfo/x/xterm-256color"}) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            bytes = std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            break;
        }
    }
    if (!bytes) {
        // In CI the terminal database is installed and the check must run.
        if (std::getenv("CI") != nullptr) assert_true(false, "xterm-256color is not installed");
        // The next statement dereferences `bytes`, so the test relies on skip() not returning
        // here.
        orrin::skip("xterm-256color is not installed");
    }
    auto description = parse_terminal_description(*bytes);
    assert_true(description.has_value(), description ? std::string() : description.error().message);
    expect_eq(description->names.front(), "xterm-256color");
    expect_eq(*description->number_capability("colors"), 256u);
    expect_true(description->string_capability("setaf") != nullptr);
    // "AX" is a user-defined capability, so its presence shows that the block after the standard
    // sections was read too.
    expect_true(description->booleans.contains("AX"));
    return {};
}

}  // namespace terminal::terminal_description
