#include "runner/selection/tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/selection/selection.h"

namespace orrin {
namespace {

TestResult plain_test() { return {}; }

TEST(TagSelection, UnsetOrEmptySelectsByNoTag) {
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const auto parsed = parse_tag_selection(value);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_FALSE(parsed->has_value());
    }
}

TEST(TagSelection, ParsesWantedAndRefusedTagsInOrderWithoutRepeats) {
    struct Case {
        std::string value;
        std::vector<std::string> wanted;
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"slow", {"slow"}, {}},
        {"!network", {}, {"network"}},
        {"slow,!network", {"slow"}, {"network"}},
        {"b,a,b,!c,!c", {"b", "a"}, {"c"}},
        {"db:pg-14.2_x,!UPPER9", {"db:pg-14.2_x"}, {"UPPER9"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.value);
        const auto parsed = parse_tag_selection(row.value);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        ASSERT_TRUE(parsed->has_value());
        EXPECT_EQ((*parsed)->wanted, row.wanted);
        EXPECT_EQ((*parsed)->refused, row.refused);
    }
}

TEST(TagSelection, RefusesEveryMalformedValueWithOneLineNamingTheSettingAndTheValue) {
    const std::vector<std::string> malformed = {
        ",",       "slow,",       ",slow",         "slow,,fast", "!",       "!!slow",   "slow,!",
        "slow ",   " slow",       "slow, !network", "sl ow",      "slow;net", "a|b",      "x=y",
        "sl\tow",  "caf\xc3\xa9", "slow,!slow",     "!slow,slow", "!a,b,a",   "a/b",      "tag!",
    };
    for (const std::string& value : malformed) {
        SCOPED_TRACE(value);
        const auto parsed = parse_tag_selection(value);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_TRUE(parsed.error().starts_with("ORRIN_TEST_TAGS must be ")) << parsed.error();
        EXPECT_NE(parsed.error().find("(was \"" + value + "\": "), std::string::npos) << parsed.error();
        EXPECT_EQ(parsed.error().find('\n'), std::string::npos);
    }
}

TEST(TagSelection, KeepsTestsCarryingAWantedTagAndNoRefusedOne) {
    struct Case {
        std::string selection;
        std::vector<std::string> tags;
        bool selected;
    };
    const std::vector<Case> cases = {
        {"slow", {}, false},
        {"slow", {"slow"}, true},
        {"slow", {"fast", "slow"}, true},
        {"slow,network", {"network"}, true},
        {"!network", {}, true},
        {"!network", {"slow"}, true},
        {"!network", {"slow", "network"}, false},
        {"slow,!network", {"slow"}, true},
        {"slow,!network", {"slow", "network"}, false},
        {"slow,!network", {"fast"}, false},
        {"Slow", {"slow"}, false},
        {"slo", {"slow"}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.selection + " on " + ::testing::PrintToString(row.tags));
        const auto parsed = parse_tag_selection(row.selection);
        ASSERT_TRUE(parsed.has_value() && parsed->has_value());
        EXPECT_EQ(tags_selected(**parsed, row.tags), row.selected);
    }
}

TEST(TagSelection, SelectionKeepsRegistryOrderAndTheOtherFilters) {
    std::vector<TestEntry> registry;
    const std::vector<std::pair<std::string, std::vector<std::string>>> declared = {
        {"a", {"slow"}}, {"b", {}}, {"c", {"slow", "network"}}, {"d", {"slow"}}, {"e", {"network"}}};
    for (const auto& [name, tags] : declared) {
        TestEntry entry{TestDescriptor{}, &plain_test};
        entry.desc.name = name;
        entry.desc.tags = tags;
        registry.push_back(std::move(entry));
    }
    RunOptions options;
    options.tags = *parse_tag_selection("slow,!network");
    std::vector<std::string> names;
    for (const SelectedEntry& selected : select_tests(options, registry)) names.push_back(selected.entry->desc.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "d"}));

    options.skip = {"d"};
    names.clear();
    for (const SelectedEntry& selected : select_tests(options, registry)) names.push_back(selected.entry->desc.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a"}));
}

TEST(TagSelection, NamesTheFirstDeclaredTagThatNoSelectionCouldName) {
    std::vector<TestEntry> registry(2, TestEntry{TestDescriptor{}, &plain_test});
    registry[0].desc.name = "fine";
    registry[0].desc.tags = {"slow", "db:pg"};
    registry[1].desc.name = "odd";
    registry[1].desc.tags = {"ok", "two words"};
    EXPECT_EQ(find_malformed_tag(std::span(registry).first(1)), std::nullopt);
    EXPECT_EQ(find_malformed_tag(registry),
              std::optional<std::string>("test odd has the tag \"two words\": a tag is made of letters, digits and "
                                         "\"_-.:\""));
    registry[1].desc.tags = {""};
    EXPECT_TRUE(find_malformed_tag(registry).has_value());
}

}  // namespace
}  // namespace orrin
