#include "runtime/utf8.h"

#include <gtest/gtest.h>

namespace orrin {
namespace {

TEST(Utf8Test, Validity) {
    struct Row {
        const char* name;
        std::string text;
        bool valid;
    };
    const Row rows[] = {
        {"empty", "", true},
        {"ascii", "abc", true},
        {"two to four bytes", "\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", true},
        {"largest code point", "\xf4\x8f\xbf\xbf", true},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"truncated", "\xe6\xbc", false},
        {"overlong", "\xe0\x80\xaf", false},
        {"surrogate", "\xed\xbf\xbf", false},
        {"invalid lead", "\xff", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_valid_utf8(row.text), row.valid);
    }
}

TEST(Utf8Test, DecodesOneCharacterOrOneMaximalSubpart) {
    struct Row {
        const char* name;
        std::string text;
        char32_t code_point;
        std::size_t length;
        bool valid;
    };
    const Row rows[] = {
        {"ascii", "a", U'a', 1, true},
        {"two bytes", "\xc3\xa9", U'\u00e9', 2, true},
        {"four bytes", "\xf0\x9f\x98\x80x", U'\U0001F600', 4, true},
        {"lone continuation", "\x80", 0, 1, false},
        {"truncated three-byte sequence", "\xe2\x82z", 0, 2, false},
        {"truncated at the end", "\xf0\x9f\x98", 0, 3, false},
        {"overlong second byte", "\xe0\x80\x80", 0, 1, false},
        {"surrogate second byte", "\xed\xa0\x80", 0, 1, false},
        {"F5 never starts", "\xf5\x80", 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Utf8Step step = decode_utf8(row.text, 0);
        EXPECT_EQ(step.valid, row.valid);
        EXPECT_EQ(step.length, row.length);
        EXPECT_EQ(step.code_point, row.code_point);
    }
}

TEST(Utf8Test, LossyReplacesEachMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Row {
        std::string_view label;
        std::string input;
        std::string expected;
    };
    const Row rows[] = {
        {"ascii", "boom\n", "boom\n"},
        {"valid multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation bytes", "a\x80\x80z", "a" + r + r + "z"},
        {"overlong lead C0", "\xC0\xAF", r + r},
        {"truncated three-byte sequence is one subpart", "\xE2\x82z", r + "z"},
        {"truncated at the end", "a\xF0\x9F\x98", "a" + r},
        {"E0 needs A0..BF second", "\xE0\x80\x80", r + r + r},
        {"surrogate ED A0", "\xED\xA0\x80", r + r + r},
        {"F4 90 is above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"F5 and FF never start", "\xF5\xFF", r + r},
        {"broken sequence then valid", "\xF0\x9F\xC3\xA9", r + "\xC3\xA9"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(decode_utf8_lossy(row.input), row.expected);
    }
}

TEST(Utf8Test, PrefixNeverCutsASequence) {
    EXPECT_EQ(utf8_prefix("abcdef", 3), "abc");
    EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 4), "ab\xc3\xa9");
    EXPECT_EQ(utf8_prefix("\xf0\x9f\x98\x80x", 3), "");
}

}  // namespace
}  // namespace orrin
