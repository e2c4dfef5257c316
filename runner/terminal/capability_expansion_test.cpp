/*
 * Checks the expansion of parameterised capability strings and the removal of padding requests.
 * Most tests walk a table of literal inputs and compare each result with the expected text or with
 * the start of the expected error message. The input is attached as context before the checks run.
 * Static variables get a test of their own, because their effect shows only across two expansions
 * that share one object.
 */
#include "runner/terminal/capability_expansion.h"

#include "runner/test.h"

#include <vector>

// How a failed expansion shows in a check's report (this file is the only one
// of the executable that renders one).
template <>
struct orrin::DebugRendering<orrin::CapabilityError> {
    std::string operator()(const orrin::CapabilityError& error) const { return "CapabilityError: " + error.message; }
};

namespace terminal::capability_expansion {

using namespace orrin;

namespace {

struct ExpansionCase {
    // Views are enough for the capabilities, because the rows use string literals, which last for
    // the whole program.
    std::string_view capability;
    std::vector<CapabilityValue> parameters;
    std::string expected;
};

}  // namespace

ORRIN_TEST(expands_every_operator) {
    // Bars after a number make trailing spaces or an empty result visible. The smallest 32-bit
    // number is written as -2147483647 - 1, since 2147483648 doesn't fit in an int. In the colour
    // rows, 12 fails the test against 8, passes the one against 16 and prints 9 followed by 12 -
    // 8, giving 94. The last row shows that expansion leaves padding requests alone.
    const std::vector<ExpansionCase> cases = {
        {"plain text", {}, "plain text"},
        {"100%%", {}, "100%"},
        {"%p1%c", {65}, "A"},
        {"%p1%c", {0}, "\x80"},
        {"%p1%s", {std::string("abc")}, "abc"},
        {"%p1%d", {-42}, "-42"},
        {"%p1%o", {8}, "10"},
        {"%p1%x|%p1%X", {255}, "ff|FF"},
        {"%p1%x", {-1}, "ffffffff"},
        {"%p1%5d|", {42}, "   42|"},
        {"%p1%:-5d|", {42}, "42   |"},
        {"%p1%:+d", {7}, "+7"},
        {"%p1% d", {7}, " 7"},
        {"%p1%#x %p1%#o %p1%#X", {255}, "0xff 0377 0XFF"},
        {"%p1%#x", {0}, "0"},
        {"%p1%05d", {-42}, "-0042"},
        {"%p1%.3d", {7}, "007"},
        {"%p1%6.3d", {7}, "   007"},
        {"%p1%.0d|", {0}, "|"},
        {"%p1%.2s|%p1%5s", {std::string("abcd")}, "ab| abcd"},
        {"%p1%l%d", {std::string("hello")}, "5"},
        {"%p9%d%p2%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "92"},
        {"%p3%d", {1}, "0"},
        {"%p1%Pa%ga%ga%+%d", {21}, "42"},
        {"%p1%PZ%gZ%d", {5}, "5"},
        {"%gb%d", {}, "0"},
        {"%'A'%d", {}, "65"},
        {"%{123}%d", {}, "123"},
        {"%{7}%{2}%+%d %{7}%{2}%-%d %{7}%{2}%*%d %{7}%{2}%/%d %{7}%{2}%m%d", {}, "9 5 14 3 1"},
        {"%p1%{2}%/%d %p1%{2}%m%d", {-7}, "-3 -1"},
        {"%{7}%{0}%/%d %{7}%{0}%m%d", {}, "0 0"},
        {"%{2147483647}%{1}%+%d", {}, "-2147483648"},
        {"%p1%p2%/%d", {std::int32_t{-2147483647 - 1}, -1}, "-2147483648"},
        {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6"},
        {"%{1}%{2}%=%d%{2}%{2}%=%d %{3}%{2}%>%d%{2}%{3}%>%d %{2}%{3}%<%d%{3}%{2}%<%d", {}, "01 10 10"},
        {"%{1}%{2}%A%d%{0}%{2}%A%d %{0}%{2}%O%d%{0}%{0}%O%d", {}, "10 10"},
        {"%{0}%!%d%{5}%!%d %{0}%~%d", {}, "10 -1"},
        {"%i%p1%d;%p2%d;%p3%d", {1, 2, 3}, "2;3;3"},
        {"%?%p1%tyes%eno%;", {1}, "yes"},
        {"%?%p1%tyes%eno%;", {0}, "no"},
        {"%?%p1%tyes%;!", {0}, "!"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
        {"%?%p1%t%?%p2%tAB%eA%;%e%?%p2%tB%eN%;%;", {1, 0}, "A"},
        {"%?%p1%t%?%p2%tAB%eA%;%e%?%p2%tB%eN%;%;", {0, 1}, "B"},
        {"%?%p1%t%'%'%e%{37}%;%c", {0}, "%"},
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {3}, "\x1b[33m"},
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {12}, "\x1b[94m"},
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200}, "\x1b[38;5;200m"},
        {"a$<5>b", {}, "a$<5>b"},
    };
    for (const auto& row : cases) {
        auto _ = orrin::context(row.capability);
        expect_eq(value_or_stop(expand_capability(row.capability, row.parameters)), row.expected);
    }
    return {};
}

ORRIN_TEST(expands_refuses_malformed_strings) {
    // The messages may be given in part: the %P and %g ones stop before the list of valid names.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"%y", "unknown %-escape 'y'"},
        {"abc%", "capability string ends after '%'"},
        {"%p0", "%p must be followed by a parameter number 1-9"},
        {"%p", "%p must be followed by a parameter number 1-9"},
        {"%P1", "%P must be followed by a variable name"},
        {"%g", "%g must be followed by a variable name"},
        {"%'a", "unterminated character constant"},
        {"%{12", "integer constant must be digits closed by '}'"},
        {"%{-1}", "integer constant must be digits closed by '}'"},
        {"%d", "stack is empty for %d"},
        {"%{1}%+", "stack is empty for %+"},
        {"%t", "stack is empty for %t"},
        {"%p1%s", "%s needs a string, found a number"},
        {"%p1%l", "%l needs a string, found a number"},
        {"%:-5", "capability string ends inside a %-escape"},
        {"%p1%:-5q", "unknown %-escape 'q'"},
        {"%p1%99999d", "field width is too large"},
        {"%p1%.99999d", "field precision is too large"},
        {"%\x01", "unknown %-escape byte 0x01"},
    };
    for (const auto& [capability, message] : cases) {
        auto _ = orrin::context(capability);
        // Every row gets the number 1 as its parameter. That is what makes %s and %l fail on the
        // type after %p1, while the rows without a %p still find an empty stack.
        const CapabilityError error = error_or_stop(expand_capability(capability, {1}));
        // Compares only the beginning, and passes the full message along for the report.
        expect_true(error.message.starts_with(message), error.message);
    }
    return {};
}

ORRIN_TEST(expands_string_parameter_fails_numeric_operators) {
    // The other way round from the %s and %l rows above: a string reaches a numeric conversion.
    std::vector<CapabilityValue> parameters{std::string("x")};
    auto expanded = expand_capability("%p1%d", parameters);
    // Checked first, because error() may be read only when the expansion has failed.
    assert_false(expanded.has_value());
    expect_eq(expanded.error().message, "%d needs a number, found a string");
    return {};
}

ORRIN_TEST(expands_static_variables_outlive_one_expansion) {
    StaticVariables statics;
    std::vector<CapabilityValue> first{9};
    // Prints nothing. It stores 9 in A and only needs to succeed.
    assert_true(expand_capability("%p1%PA", first, &statics).has_value());
    // A still holds 9 from the first expansion, while lower-case a starts afresh at 0, hence "90".
    // The empty parameter list shows that the 9 can't come from a parameter.
    auto second = expand_capability("%gA%d%ga%d", {}, &statics);
    assert_true(second.has_value());
    expect_eq(*second, "90");
    return {};
}

ORRIN_TEST(remove_padding_removes_only_well_formed_delays) {
    // The first eight rows are well formed, including two requests side by side. Most of the
    // others break one rule each, such as no digits, a doubled mark, a second point or no closing
    // '>', and must come back unchanged. In "$$<3>" only the first '$' stays.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a$<5>b", "ab"},
        {"a$<5.5>b", "ab"},
        {"a$<.5>b", "ab"},
        {"a$<5.>b", "ab"},
        {"a$<20*>b", "ab"},
        {"a$<20/>b", "ab"},
        {"a$<20*/>b$<1/*>c", "abc"},
        {"$<1>$<2>", ""},
        {"a$<>b", "a$<>b"},
        {"a$<.>b", "a$<.>b"},
        {"a$<5x>b", "a$<5x>b"},
        {"a$<5**>b", "a$<5**>b"},
        {"a$<5.5.5>b", "a$<5.5.5>b"},
        {"a$<5", "a$<5"},
        {"$$<3>", "$"},
        {"a$b<5>", "a$b<5>"},
    };
    for (const auto& [text, expected] : cases) {
        auto _ = orrin::context(text);
        expect_eq(remove_padding(text), expected);
    }
    return {};
}

}  // namespace terminal::capability_expansion
