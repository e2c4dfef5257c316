/*
 * Checks tag selection from the text of the setting to the tests that are kept. Tables and loops
 * cover parsing, refusal and matching one value at a time. The last two tests fill small
 * registries by hand, to check how tags combine with order and the skip filter, and how a
 * malformed tag is reported.
 */
#include "runner/selection/tags.h"

#include "runner/test.h"

#include <string>
#include <vector>

#include "runner/selection/selection.h"

namespace selection::tags {

using namespace orrin;

namespace {

TestResult plain_test() { return {}; }

// Reduces a selection to its names, so that one comparison checks both which tests were kept and
// their order.
std::vector<std::string> selected_names(const RunOptions& options, const std::vector<TestEntry>& registry) {
    std::vector<std::string> names;
    for (const SelectedEntry& selected : select_tests(options, registry)) names.push_back(selected.entry->desc.name);
    return names;
}

}  // namespace

const auto unset_or_empty = orrin::rows<std::optional<std::string>>({{"unset", std::nullopt}, {"empty", ""}});

ORRIN_TABLE_TEST(unset_or_empty_selects_by_no_tag, unset_or_empty) {
    // The parse has to succeed with no selection at all, which differs from a TagSelection whose
    // two lists are empty.
    assert_eq(value_or_stop(parse_tag_selection(row)), std::nullopt);
    return {};
}

// The expected lists follow first occurrence: "b,a,b,!c,!c" gives b and a as wanted, and c once as
// refused.
struct Parsed {
    std::string value;
    std::vector<std::string> wanted;
    std::vector<std::string> refused;
};

const auto parsed_cases = orrin::rows<Parsed>({
    {"slow", {"slow", {"slow"}, {}}},
    {"!network", {"!network", {}, {"network"}}},
    {"slow,!network", {"slow,!network", {"slow"}, {"network"}}},
    {"b,a,b,!c,!c", {"b,a,b,!c,!c", {"b", "a"}, {"c"}}},
    {"db:pg-14.2_x,!UPPER9", {"db:pg-14.2_x,!UPPER9", {"db:pg-14.2_x"}, {"UPPER9"}}},
});

ORRIN_TABLE_TEST(parses_wanted_and_refused_tags_in_order_without_repeats, parsed_cases) {
    // There are two layers to open: the expected, which may hold an error, and the optional, which
    // may hold no selection.
    const auto parsed = value_or_stop(value_or_stop(parse_tag_selection(row.value)));
    expect_eq(parsed.wanted, row.wanted);
    expect_eq(parsed.refused, row.refused);
    return {};
}

ORRIN_TEST(refuses_every_malformed_value_with_one_line_naming_the_setting_and_the_value) {
    // Spaces are not trimmed, so "slow " is refused rather than read as "slow". "!a,b,a" is well
    // formed up to its third term, where a is already in the refused list.
    const std::vector<std::string> malformed = {
        ",",       "slow,",       ",slow",         "slow,,fast", "!",       "!!slow",   "slow,!",
        "slow ",   " slow",       "slow, !network", "sl ow",      "slow;net", "a|b",      "x=y",
        "sl\tow",  "caf\xc3\xa9", "slow,!slow",     "!slow,slow", "!a,b,a",   "a/b",      "tag!",
    };
    for (const std::string& value : malformed) {
        auto _ = orrin::context(value);
        const std::string error = error_or_stop(parse_tag_selection(value));
        // These checks fix the start of the message, the quoted value and the single line, but
        // leave the wording of the reason open.
        expect_true(error.starts_with("ORRIN_TEST_TAGS must be "), error);
        expect_contains(error, "(was \"" + value + "\": ");
        expect_false(error.contains('\n'), error);
    }
    return {};
}

ORRIN_TEST(keeps_tests_carrying_a_wanted_tag_and_no_refused_one) {
    struct Case {
        std::string selection;
        std::vector<std::string> tags;
        bool selected;
    };
    // Several wanted tags are alternatives, so "slow,network" accepts a test with network alone.
    // "Slow" and "slo" show that neither case differences nor prefixes match.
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
        auto _ = orrin::context(row.selection, " on ", row.tags);
        const auto parsed = value_or_stop(value_or_stop(parse_tag_selection(row.selection)));
        expect_eq(tags_selected(parsed, row.tags), row.selected);
    }
    return {};
}

ORRIN_TEST(selection_keeps_registry_order_and_the_other_filters) {
    std::vector<TestEntry> registry;
    // Under "slow,!network", b and e lack the wanted tag and c carries the refused one, which
    // leaves a and d.
    const std::vector<std::pair<std::string, std::vector<std::string>>> declared = {
        {"a", {"slow"}}, {"b", {}}, {"c", {"slow", "network"}}, {"d", {"slow"}}, {"e", {"network"}}};
    for (const auto& [name, tags] : declared) {
        TestEntry entry{TestDescriptor{}, &plain_test};
        entry.desc.name = name;
        entry.desc.tags = tags;
        registry.push_back(std::move(entry));
    }
    RunOptions options;
    options.tags = value_or_stop(parse_tag_selection("slow,!network"));
    expect_eq(selected_names(options, registry), std::vector<std::string>{"a", "d"});

    // The tag selection stays set in the same options, so d now passes the tags but is dropped by
    // the skip filter.
    options.skip = {"d"};
    expect_eq(selected_names(options, registry), std::vector<std::string>{"a"});
    return {};
}

ORRIN_TEST(names_the_first_declared_tag_that_no_selection_could_name) {
    std::vector<TestEntry> registry(2, TestEntry{TestDescriptor{}, &plain_test});
    registry[0].desc.name = "fine";
    registry[0].desc.tags = {"slow", "db:pg"};
    registry[1].desc.name = "odd";
    registry[1].desc.tags = {"ok", "two words"};
    // The one-entry span holds just "fine", whose tags are valid. The full registry gets past "ok"
    // before it reaches "two words".
    expect_eq(find_malformed_tag(std::span(registry).first(1)), std::nullopt);
    expect_eq(find_malformed_tag(registry),
              std::optional<std::string>("test odd has the tag \"two words\": a tag is made of letters, digits and "
                                         "\"_-.:\""));
    // An empty tag has no bad character to find, so this depends on the separate emptiness check
    // in is_valid_tag.
    registry[1].desc.tags = {""};
    expect_true(find_malformed_tag(registry).has_value());
    return {};
}

}  // namespace selection::tags
