/*
 * Runs decode_utf8_lossy over a table of byte strings and compares the results byte for byte.
 */
#include "runner/reports/utf8_lossy.h"

#include <gtest/gtest.h>

namespace orrin {
namespace {

// The number of replacements shows where decoding resumes. E2 82 is a good start cut short by "z",
// so both bytes share one. F4 allows only 80..8F next, so 90 ends it at once, and 90, 80 and 80
// then fail singly: four in all.
TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Row {
        std::string_view label;
        // A std::string carries its length, so the row with a NUL keeps all three bytes.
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

}  // namespace
}  // namespace orrin
