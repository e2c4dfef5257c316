/*
 * Turns the tag setting into wanted and refused lists, matches a test's tags against them, and
 * looks through a registry for tags the setting could not express. The parser and the registry
 * check share one validity rule, so a tag that passes on a test can also be written in the
 * setting. Matching is exact and case-sensitive.
 */
#include "runner/selection/tags.h"

#include <algorithm>

namespace orrin {
namespace {

constexpr std::string_view setting_name = "ORRIN_TEST_TAGS";

bool is_tag_character(char c) {
    // Explicit ranges keep the answer independent of the locale, and the bytes of a non-ASCII
    // UTF-8 letter fall outside them.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

bool contains(std::span<const std::string> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string refusal(const std::string& value, std::string_view reason) {
    return std::string(setting_name) + " must be tags separated by \",\", each may be preceded by \"!\" to leave "
                                       "it out (was \"" + value + "\": " + std::string(reason) + ")";
}

}  // namespace

bool is_valid_tag(std::string_view tag) { return !tag.empty() && std::all_of(tag.begin(), tag.end(), is_tag_character); }

std::expected<std::optional<TagSelection>, std::string> parse_tag_selection(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    TagSelection selection;
    std::string_view rest = *value;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma the term is all that remains. After "slow," the loop runs once more on
        // an empty rest, which is refused as an empty tag.
        std::string_view term = rest.substr(0, comma);
        const bool refused = term.starts_with('!');
        // Just one "!" is removed, so "!!slow" leaves "!slow", which fails the character check.
        if (refused) term.remove_prefix(1);
        if (term.empty()) return std::unexpected(refusal(*value, "empty tag"));
        if (!is_valid_tag(term)) {
            return std::unexpected(refusal(*value, "\"" + std::string(term) + "\" is not a tag"));
        }
        std::vector<std::string>& list = refused ? selection.refused : selection.wanted;
        const std::vector<std::string>& other = refused ? selection.wanted : selection.refused;
        // Looking in the opposite list at each term finds a conflict whichever side came first.
        if (contains(other, term)) {
            return std::unexpected(refusal(*value, "\"" + std::string(term) + "\" is both wanted and left out"));
        }
        if (!contains(list, term)) list.emplace_back(term);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return selection;
}

bool tags_selected(const TagSelection& selection, std::span<const std::string> tags) {
    const auto carries = [&](const std::string& tag) { return contains(tags, tag); };
    // Refused tags are checked first, so they win over wanted ones on the same test.
    if (std::any_of(selection.refused.begin(), selection.refused.end(), carries)) return false;
    return selection.wanted.empty() || std::any_of(selection.wanted.begin(), selection.wanted.end(), carries);
}

std::optional<std::string> find_malformed_tag(std::span<const TestEntry> registry) {
    for (const TestEntry& entry : registry) {
        for (const std::string& tag : entry.desc.tags) {
            if (!is_valid_tag(tag)) {
                return "test " + entry.desc.name + " has the tag \"" + tag +
                       "\": a tag is made of letters, digits and \"_-.:\"";
            }
        }
    }
    return std::nullopt;
}

}  // namespace orrin
