#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../options/tag_selection.h"
#include "../records/test_entry.h"

namespace orrin {

/// Whether `tag` is made of the characters a tag may hold (letters, digits, "_-.:"), and not empty.
bool is_valid_tag(std::string_view tag);

/// Parses ORRIN_TEST_TAGS: terms separated by ",", each a tag, or "!" and a
/// tag to leave out. Unset or empty selects by no tag. A malformed value (an
/// empty term, a character a tag cannot hold, a tag both wanted and refused)
/// is refused with a message naming the setting and the value.
std::expected<std::optional<TagSelection>, std::string> parse_tag_selection(const std::optional<std::string>& value);

/// Whether a test with `tags` passes `selection`.
bool tags_selected(const TagSelection& selection, std::span<const std::string> tags);

/// The first tag of `registry` a tag selection could not name, with its test,
/// as a message; nothing when every tag is valid.
std::optional<std::string> find_malformed_tag(std::span<const TestEntry> registry);

}  // namespace orrin
