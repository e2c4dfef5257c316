/*
 * Checks which names are refused and the exact wording of the refusals, first for single names and
 * then for whole registries. The registry tests build small entries that differ in name and line,
 * so the positions in a message show which entries it speaks of.
 */
#include "runner/registry_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orrin {
namespace {

TEST(RegistryChecksTest, NamesThatBreakOneTestPerLineAreFaulty) {
    struct Case {
        std::string name;
        std::optional<std::string> fault;
    };
    // Offsets count bytes, so 0xc0 after the nine bytes of "overlong " is at 9, and a sequence cut
    // short is reported at its lead byte. The NUL case passes its length, 8, because a string made
    // from the bare literal would end at the NUL.
    const std::vector<Case> cases = {
        {"suite::plain", std::nullopt},
        {"src/widget.cpp - widget::render (line 12)", std::nullopt},
        {"caf\xc3\xa9 \xe2\x9c\x93", std::nullopt},
        {"two\nlines", "contains a line feed"},
        {std::string("nul\0byte", 8), "contains a NUL byte"},
        {"escape\x1b[31m", "contains the control byte 0x1b"},
        {"tab\there", "contains the control byte 0x09"},
        {"delete\x7f", "contains the control byte 0x7f"},
        {"c1 \xc2\x85", "contains a control character"},
        {"bad \xff", "is not valid UTF-8 (byte 0xff at offset 4)"},
        {"overlong \xc0\xaf", "is not valid UTF-8 (byte 0xc0 at offset 9)"},
        {"cut \xe2\x9c", "is not valid UTF-8 (byte 0xe2 at offset 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_fault(c.name), c.fault);
    }
}

TestEntry entry(std::string name, std::size_t line) {
    TestEntry made;
    made.desc.name = std::move(name);
    made.desc.source_path = "suite.cpp";
    made.desc.start_line = line;
    made.desc.start_col = 12;
    return made;
}

TEST(RegistryChecksTest, DuplicatesAreFoundInAnyOrderWithBothPositions) {
    // A refusal kept earlier in the same process would be returned ahead of these results, so they
    // depend on the list being empty.
    EXPECT_EQ(registry_refusal({entry("a", 1), entry("b", 2)}), std::nullopt);
    EXPECT_EQ(registry_refusal({entry("b", 3), entry("a", 1), entry("b", 9)}),
              "duplicate test name \"b\": declared at suite.cpp:3:12 and at suite.cpp:9:12");
}

TEST(RegistryChecksTest, AFaultyNameIsRefusedWithItsDeclaration) {
    // The expected text holds a backslash and an n where the name has a line feed, so the refusal
    // itself stays on one line.
    EXPECT_EQ(registry_refusal({entry("ok", 1), entry("bad\n", 4)}),
              "the test name \"bad\\n\" declared at suite.cpp:4:12 contains a line feed");
}

}  // namespace
}  // namespace orrin
