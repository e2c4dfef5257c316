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

TEST(Utf8Test, LossyReplacesEachInvalidByte) {
    EXPECT_EQ(lossy_utf8("a\xff\xc3\xa9\xe6\xbc"), "a\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8Test, PrefixNeverCutsASequence) {
    EXPECT_EQ(utf8_prefix("abcdef", 3), "abc");
    EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(utf8_prefix("ab\xc3\xa9", 4), "ab\xc3\xa9");
    EXPECT_EQ(utf8_prefix("\xf0\x9f\x98\x80x", 3), "");
}

}  // namespace
}  // namespace orrin
