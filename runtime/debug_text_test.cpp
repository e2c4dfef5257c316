#include "runtime/debug_text.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

namespace orrin {
namespace {

TEST(DebugQuotedTest, EscapesWhatIsNotPlainlyPrintable) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"empty", "", "\"\""},
        {"plain", "binding mapped", "\"binding mapped\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"named escapes", std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
        {"other C0 control", "\x01\x1b", "\"\\u{1}\\u{1b}\""},
        {"delete", "\x7f", "\"\\u{7f}\""},
        {"C1 control", "\xc2\x85", "\"\\u{85}\""},
        {"no-break space", "\xc2\xa0", "\"\\u{a0}\""},
        {"accented letter kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"combining acute", "e\xcc\x81", "\"e\\u{301}\""},
        {"combining mark for symbols", "\xe2\x83\x90", "\"\\u{20d0}\""},
        {"combining half mark", "\xef\xb8\xa0", "\"\\u{fe20}\""},
        {"zero width space", "\xe2\x80\x8b", "\"\\u{200b}\""},
        {"right-to-left mark", "\xe2\x80\x8f", "\"\\u{200f}\""},
        {"line separator", "\xe2\x80\xa8", "\"\\u{2028}\""},
        {"paragraph separator", "\xe2\x80\xa9", "\"\\u{2029}\""},
        {"byte order mark", "\xef\xbb\xbf", "\"\\u{feff}\""},
        {"CJK kept", "\xe6\xbc\xa2", "\"\xe6\xbc\xa2\""},
        {"emoji kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"replacement character kept", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"invalid byte", "a\xffz", "\"a\\x{ff}z\""},
        {"truncated sequence", "\xe6\xbc", "\"\\x{e6}\\x{bc}\""},
        {"encoded surrogate", "\xed\xa0\x80", "\"\\x{ed}\\x{a0}\\x{80}\""},
        {"overlong slash", "\xc0\xaf", "\"\\x{c0}\\x{af}\""},
        {"private use", "\xee\x80\x80", "\"\\u{e000}\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(debug_quoted(row.text), row.expected);
    }
}

TEST(DemangledTypeNameTest, ReadableNames) {
    EXPECT_EQ(demangled_type_name(typeid(int).name()), "int");
    // The default allocator argument and the space in `> >` come from the ABI's demangler, so the
    // expectation has to match its spelling.
    EXPECT_EQ(demangled_type_name(typeid(std::vector<int>).name()), "std::vector<int, std::allocator<int> >");
    EXPECT_EQ(demangled_type_name("not a mangled name!"), "not a mangled name!");
}

}  // namespace
}  // namespace orrin
