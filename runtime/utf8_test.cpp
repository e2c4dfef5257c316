/*
 * Table tests for the UTF-8 functions: validation, decoding a single step, lossy conversion and
 * cutting to a byte limit. The last three rest on how many bytes a step or a cut may take, so
 * their rows concentrate on sequences that break off or go out of range at a particular byte.
 */
#include "runtime/utf8.h"

#include "runner/test.h"

namespace utf8 {

using namespace orrin;

struct Validity {
    std::string text;
    bool valid;
};

const auto validity = orrin::rows<Validity>({
    {"empty", {"", true}},
    {"ascii", {"abc", true}},
    {"two to four bytes", {"\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80", true}},
    {"largest code point", {"\xf4\x8f\xbf\xbf", true}},
    {"above U+10FFFF", {"\xf4\x90\x80\x80", false}},
    {"lone continuation", {"\x80", false}},
    {"truncated", {"\xe6\xbc", false}},
    {"overlong", {"\xe0\x80\xaf", false}},
    {"surrogate", {"\xed\xbf\xbf", false}},
    {"invalid lead", {"\xff", false}},
});

ORRIN_TABLE_TEST(validity_of, validity) {
    assert_eq(is_valid_utf8(row.text), row.valid);
    return {};
}

struct Decoded {
    std::string text;
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// In "\xe2\x82z" the byte 82 is accepted and 'z' is not, so the length is 2 and 'z' is left for
// the next step. In "\xe0\x80\x80" the second byte is already below A0, so only the lead is taken.
// For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is E9.
const auto decoded = orrin::rows<Decoded>({
    {"ascii", {"a", U'a', 1, true}},
    {"two bytes", {"\xc3\xa9", U'\u00e9', 2, true}},
    {"four bytes", {"\xf0\x9f\x98\x80x", U'\U0001F600', 4, true}},
    {"lone continuation", {"\x80", 0, 1, false}},
    {"truncated three-byte sequence", {"\xe2\x82z", 0, 2, false}},
    {"truncated at the end", {"\xf0\x9f\x98", 0, 3, false}},
    {"overlong second byte", {"\xe0\x80\x80", 0, 1, false}},
    {"surrogate second byte", {"\xed\xa0\x80", 0, 1, false}},
    {"F5 never starts", {"\xf5\x80", 0, 1, false}},
});

ORRIN_TABLE_TEST(decodes_one_character_or_one_maximal_subpart, decoded) {
    const Utf8Step step = decode_utf8(row.text, 0);
    expect_eq(step.valid, row.valid);
    expect_eq(step.length, row.length);
    expect_eq(static_cast<std::uint32_t>(step.code_point), static_cast<std::uint32_t>(row.code_point));
    return {};
}

// A std::string, so that rows can join it with `+`. It has to be defined before `lossy`, whose
// initializer reads it.
const std::string r = "\xEF\xBF\xBD";

struct Lossy {
    std::string input;
    std::string expected;
};

// For F4 90 80 80 the lead fails alone, since 90 is above 8F, and each of the three bytes left can
// start nothing: four replacements. The row with a nul passes the size 3 because a string built
// from the bare literal would stop at the nul.
const auto lossy = orrin::rows<Lossy>({
    {"ascii", {"boom\n", "boom\n"}},
    {"valid multi-byte", {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
    {"lone continuation bytes", {"a\x80\x80z", "a" + r + r + "z"}},
    {"overlong lead C0", {"\xC0\xAF", r + r}},
    {"truncated three-byte sequence is one subpart", {"\xE2\x82z", r + "z"}},
    {"truncated at the end", {"a\xF0\x9F\x98", "a" + r}},
    {"E0 needs A0..BF second", {"\xE0\x80\x80", r + r + r}},
    {"surrogate ED A0", {"\xED\xA0\x80", r + r + r}},
    {"F4 90 is above U+10FFFF", {"\xF4\x90\x80\x80", r + r + r + r}},
    {"F5 and FF never start", {"\xF5\xFF", r + r}},
    {"broken sequence then valid", {"\xF0\x9F\xC3\xA9", r + "\xC3\xA9"}},
    {"nul kept", {std::string("a\0b", 3), std::string("a\0b", 3)}},
});

ORRIN_TABLE_TEST(lossy_replaces_each_maximal_subpart, lossy) {
    assert_eq(decode_utf8_lossy(row.input), row.expected);
    return {};
}

// With a limit of 3, "ab\xc3\xa9" would be cut before A9, a continuation byte, so the cut moves
// back to before C3 and leaves "ab". With a limit of 4 the text fits and is returned whole. The
// four-byte character backs up to 0, giving an empty prefix.
ORRIN_TEST(prefix_never_cuts_a_sequence) {
    expect_eq(utf8_prefix("abcdef", 3), "abc");
    expect_eq(utf8_prefix("ab\xc3\xa9", 3), "ab");
    expect_eq(utf8_prefix("ab\xc3\xa9", 4), "ab\xc3\xa9");
    expect_eq(utf8_prefix("\xf0\x9f\x98\x80x", 3), "");
    return {};
}

}  // namespace utf8
