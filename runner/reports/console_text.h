#pragma once

// The texts only the console reports (pretty and terse) and the listing write.
// Numbers and durations come from report_text.h, which every format shares.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../records/run_records.h"
#include "../records/test_entry.h"

namespace orrin {

/// The width to which right-filled names are extended: the byte length of the
/// longest benchmark name in the registry (the later entry wins ties; an entry
/// that is not a benchmark counts as 0). An empty registry gives 0.
std::uint64_t column_width(const std::vector<TestEntry>& registry);

/// Which names are right-filled, and to what width. Only benchmark functions
/// that run as benchmarks (with --bench) are right-filled.
class NamePadding {
public:
    NamePadding() = default;
    NamePadding(std::uint64_t column_width, std::set<std::string> right_filled_names);
    /// From the registry: its column width, and its benchmark names when
    /// benchmarks run as benchmarks.
    static NamePadding for_run(const std::vector<TestEntry>& registry, bool run_benchmarks);

    bool is_right_filled(const TestDescriptor& desc) const;
    /// The name, right-filled with spaces to the column width when marked.
    std::string pad(const TestDescriptor& desc) const;

private:
    std::uint64_t column_width_ = 0;
    std::set<std::string, std::less<>> right_filled_names_;
};

/// The name followed by spaces up to `column_width` bytes when `right_filled`;
/// a name that is as long or longer is unchanged.
std::string pad_test_name(std::string_view name, bool right_filled, std::uint64_t column_width);

/// "test NAME ... " or "test NAME - MODE ... " with the mode label
/// ("should panic", "compile fail", "compile").
std::string test_line(const TestDescriptor& desc, std::string_view padded_name);

/// "\nrunning N test(s)[ (shuffle seed: S)]\n".
std::string run_start_text(std::uint64_t count, std::optional<std::uint64_t> shuffle_seed);
/// "test NAME has been running for over 60 seconds\n".
std::string long_running_text(const TestDescriptor& desc);
/// "NAME: KIND\n", one listed test.
std::string discovered_text(const TestDescriptor& desc, std::string_view kind_text);
/// "\nrepeats:\n" then "    NAME: P of A passed\n" for each repeated test
/// (ORRIN_TEST_REPEAT); nothing when no test was repeated.
std::string repeats_text(const std::vector<RepeatCount>& repeats);
/// "\n" (when anything was listed) and "T test(s), B benchmark(s)\n".
std::string listing_counts_text(const ListingCounts& counts);

}  // namespace orrin
