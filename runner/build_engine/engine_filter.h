#pragma once

// The build engine's test filter (TESTBRIDGE_TEST_ONLY, what a user types
// after the engine's test-filter option): "POSITIVE[-NEGATIVE]", each side a
// list of patterns separated by ':'. A name is selected when it matches a
// positive pattern (any name when there is none) and no negative one.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../records/test_entry.h"

namespace orrin {

struct EngineFilter {
    std::vector<std::string> included;
    std::vector<std::string> excluded;
};

/// Splits the filter text; empty patterns are dropped.
EngineFilter parse_engine_filter(std::string_view text);

/// Whether `name` matches one pattern: with '*' (any bytes) or '?' (one byte)
/// the pattern must match the whole name; without them it is found anywhere
/// in the name, as the runner's own name filters are.
bool matches_engine_pattern(std::string_view pattern, std::string_view name);

/// Whether the filter selects `name`.
bool engine_filter_selects(const EngineFilter& filter, std::string_view name);

/// The registry entries the filter `text` selects, copied in registry order,
/// or the message for the runner's "error: " line when it selects none.
std::expected<std::vector<TestEntry>, std::string> entries_selected_by_engine(std::string_view text,
                                                                              std::span<const TestEntry> registry);

}  // namespace orrin
