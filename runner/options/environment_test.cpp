/*
 * Checks which byte strings pass as UTF-8 and how a setting is read through a lookup callback. The
 * first test compares a table of strings with expected verdicts, and the second feeds the reader
 * from a map in memory, so neither depends on the real process environment.
 */
#include "runner/options/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orrin {
namespace {

TEST(Utf8Check, AcceptsWellFormedTextOnly) {
    struct Row {
        std::string text;
        bool valid;
    };
    // The last accepted row and the F4 90 row sit on either side of the upper limit, so a check
    // that looked only at lead bytes would fail one of them.
    const Row rows[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},          // U+20AC
        {"\xf0\x9f\x98\x80", true},      // U+1F600
        {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF
        {"\xff", false},
        {"caf\xe9", false},              // Latin-1
        {"\xc3", false},                 // cut short
        {"\xe2\x82", false},             // cut short
        {"\xc0\xaf", false},             // overlong
        {"\xe0\x80\xaf", false},         // overlong
        {"\xf0\x80\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},         // surrogate
        {"\xf4\x90\x80\x80", false},     // above U+10FFFF
        {"\x80", false},                 // lone continuation
        {"a\xc3(b", false},              // bad continuation
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.text));
        EXPECT_EQ(is_valid_utf8(row.text), row.valid);
    }
}

TEST(ReadSetting, CountsAValueThatIsNotUtf8AsAbsent) {
    // The transparent comparator std::less<> lets find take the string_view name without building
    // a std::string.
    const std::map<std::string, std::string, std::less<>> values{{"GOOD", "x"}, {"EMPTY", ""}, {"BAD", "\xfe"}};
    // Captures the map by reference, so the map has to outlive the callback.
    const EnvironmentLookup environment = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(read_setting(environment, "GOOD"), "x");
    // Set but empty is a value of its own, distinct from the nullopt of a missing name.
    EXPECT_EQ(read_setting(environment, "EMPTY"), "");
    EXPECT_EQ(read_setting(environment, "BAD"), std::nullopt);
    EXPECT_EQ(read_setting(environment, "MISSING"), std::nullopt);
}

}  // namespace
}  // namespace orrin
