/*
 * Decides which registered tests a build engine's filter text selects. The text is cut at its
 * first '-' into included and excluded parts, each part is split into patterns, and every test's
 * name is then tried against both lists. A pattern with a wildcard goes through the glob matcher,
 * one without is a substring search. A selection that comes out empty is returned as an error, not
 * as an empty list.
 */
#include "runner/build_engine/engine_filter.h"

namespace orrin {
namespace {

/// Splits at each lone ':'; a "::", which joins the parts of a test's name,
/// stays inside its pattern.
std::vector<std::string> split_patterns(std::string_view text) {
    std::vector<std::string> patterns;
    std::string pattern;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':') {
            pattern += text[i];
            continue;
        }
        // Counts the whole run of colons: only a run of exactly one separates. "a::b:c" gives
        // "a::b" and "c".
        std::size_t run = 1;
        while (i + run < text.size() && text[i + run] == ':') ++run;
        if (run == 1) {
            if (!pattern.empty()) patterns.push_back(std::move(pattern));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // pattern is collected.
            pattern.clear();
        } else {
            pattern.append(run, ':');
        }
        // The loop's own ++i steps over the last colon of the run.
        i += run - 1;
    }
    if (!pattern.empty()) patterns.push_back(std::move(pattern));
    return patterns;
}

/// Glob matching with '*' and '?', iterative with one backtrack point: linear
/// space, and no recursion for a hostile pattern to exhaust the stack with.
bool glob_matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first matches nothing. Its place and the current name position are kept for
            // a retry; a later star replaces them, since an earlier one need not be stretched
            // again.
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more byte and matching resumes right after it.
            // "*ab" on "aab": 'a' matches, 'b' fails against the second 'a', the star takes the
            // first 'a', then "ab" matches.
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up and trailing stars are skipped, so anything still left in the pattern
    // had to match a byte that is not there.
    return p == pattern.size();
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view name) {
    for (const std::string& pattern : patterns) {
        if (matches_engine_pattern(pattern, name)) return true;
    }
    return false;
}

}  // namespace

EngineFilter parse_engine_filter(std::string_view text) {
    // Only the first '-' divides: "a-b-c" includes "a" and excludes "b-c". Without one, `dash` is
    // npos and substr takes the whole text.
    const std::size_t dash = text.find('-');
    EngineFilter filter;
    filter.included = split_patterns(text.substr(0, dash));
    if (dash != std::string_view::npos) filter.excluded = split_patterns(text.substr(dash + 1));
    return filter;
}

bool matches_engine_pattern(std::string_view pattern, std::string_view name) {
    if (pattern.find_first_of("*?") == std::string_view::npos) return name.find(pattern) != std::string_view::npos;
    return glob_matches(pattern, name);
}

bool engine_filter_selects(const EngineFilter& filter, std::string_view name) {
    // An empty included list lets every name through to the exclusions, and an exclusion wins over
    // an inclusion.
    if (!filter.included.empty() && !any_matches(filter.included, name)) return false;
    return !any_matches(filter.excluded, name);
}

std::expected<std::vector<TestEntry>, std::string> entries_selected_by_engine(std::string_view text,
                                                                              std::span<const TestEntry> registry) {
    const EngineFilter filter = parse_engine_filter(text);
    std::vector<TestEntry> selected;
    for (const TestEntry& entry : registry) {
        if (engine_filter_selects(filter, entry.desc.name)) selected.push_back(entry);
    }
    if (selected.empty()) {
        return std::unexpected("TESTBRIDGE_TEST_ONLY is `" + std::string(text) + "`, which selects none of the " +
                               std::to_string(registry.size()) + " tests");
    }
    return selected;
}

}  // namespace orrin
