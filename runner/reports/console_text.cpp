/*
 * Builds the strings of the console reports and the listing, and writes nothing itself. A scan of
 * the registry yields the column width and the set of names to fill, which a padding object then
 * applies to one name at a time. The test line takes its name already padded, so the spaces come
 * before the mode label.
 */
#include "runner/reports/console_text.h"

#include <utility>

#include "runner/reports/report_text.h"

namespace orrin {

std::uint64_t column_width(const std::vector<TestEntry>& registry) {
    const TestEntry* widest = nullptr;
    std::uint64_t widest_key = 0;
    for (const TestEntry& entry : registry) {
        const std::uint64_t key = is_benchmark(entry.body) ? entry.desc.name.size() : 0;
        // With >=, entries of key 0 replace one another until a benchmark with a longer key
        // appears. A registry without benchmarks thus ends on its last entry: "longest::name" then
        // "a" gives width 1.
        if (widest == nullptr || key >= widest_key) {
            widest = &entry;
            widest_key = key;
        }
    }
    // Returns the length of the name, not the key, which would be 0 for an entry that is no
    // benchmark.
    return widest == nullptr ? 0 : widest->desc.name.size();
}

NamePadding::NamePadding(std::uint64_t column_width, std::set<std::string> right_filled_names)
    : column_width_(column_width), right_filled_names_(right_filled_names.begin(), right_filled_names.end()) {}

NamePadding NamePadding::for_run(const std::vector<TestEntry>& registry, bool run_benchmarks) {
    std::set<std::string> names;
    // When benchmarks do not run as such the set stays empty, and pad returns each name unchanged
    // although the width is still computed.
    if (run_benchmarks) {
        for (const TestEntry& entry : registry) {
            if (is_benchmark(entry.body)) names.insert(entry.desc.name);
        }
    }
    return NamePadding(column_width(registry), std::move(names));
}

bool NamePadding::is_right_filled(const TestDescriptor& desc) const {
    return right_filled_names_.contains(desc.name);
}

std::string NamePadding::pad(const TestDescriptor& desc) const {
    return pad_test_name(desc.name, is_right_filled(desc), column_width_);
}

std::string pad_test_name(std::string_view name, bool right_filled, std::uint64_t column_width) {
    std::string text(name);
    // The size is compared first because the subtraction is unsigned and would wrap for a name
    // longer than the column. A 4-byte name in a column of 8 gets 4 spaces.
    if (right_filled && text.size() < column_width) text.append(column_width - text.size(), ' ');
    return text;
}

std::string test_line(const TestDescriptor& desc, std::string_view padded_name) {
    std::string_view mode;
    // The first match wins, so a test with both compile_fail and no_run is labelled "compile
    // fail". Being ignored drops only the panic label; the two compile labels still apply.
    if (!desc.ignore && desc.should_panic.kind != ShouldPanicMode::Kind::No) {
        mode = "should panic";
    } else if (desc.compile_fail) {
        mode = "compile fail";
    } else if (desc.no_run) {
        mode = "compile";
    }
    std::string line = "test ";
    line += padded_name;
    if (!mode.empty()) {
        line += " - ";
        line += mode;
    }
    line += " ... ";
    return line;
}

std::string run_start_text(std::uint64_t count, std::optional<std::uint64_t> shuffle_seed) {
    // The parentheses are needed because + binds more tightly than the conditional operator.
    std::string text = "\nrunning " + decimal(count) + (count == 1 ? " test" : " tests");
    if (shuffle_seed) text += " (shuffle seed: " + decimal(*shuffle_seed) + ")";
    text += "\n";
    return text;
}

std::string long_running_text(const TestDescriptor& desc) {
    return "test " + desc.name + " has been running for over 60 seconds\n";
}

std::string discovered_text(const TestDescriptor& desc, std::string_view kind_text) {
    std::string text = desc.name + ": ";
    text += kind_text;
    text += "\n";
    return text;
}

std::string listing_counts_text(const ListingCounts& counts) {
    const auto counted = [](std::uint64_t count, std::string_view noun) {
        std::string text = decimal(count) + " ";
        text += noun;
        // Zero takes the plural too, as in "0 tests, 1 benchmark".
        if (count != 1) text += "s";
        return text;
    };
    // The leading blank line sets the counts off from the listed tests, so it is left out when
    // both counts are zero.
    std::string text = counts.tests != 0 || counts.benchmarks != 0 ? "\n" : "";
    text += counted(counts.tests, "test") + ", " + counted(counts.benchmarks, "benchmark") + "\n";
    return text;
}

std::string repeats_text(const std::vector<RepeatCount>& repeats) {
    if (repeats.empty()) return {};
    std::string text = "\nrepeats:\n";
    for (const RepeatCount& count : repeats) {
        text += "    " + count.name + ": " + decimal(count.passed) + " of " + decimal(count.attempts) + " passed\n";
    }
    return text;
}

}  // namespace orrin
