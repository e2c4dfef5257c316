#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../execution/run_records.h"
#include "../terminal/console_output.h"
#include "../../runtime/io_error.h"

namespace orrin {

/// The two ways the console reports write: plain text, and coloured items that
/// come out plain when colour is off. Every write is flushed at once.
class ConsoleWriter {
public:
    ConsoleWriter(std::unique_ptr<ConsoleOutput> output, bool use_colour);

    IoResult plain(std::string_view text);
    IoResult coloured(std::string_view text, TerminalColour colour);
    bool use_colour() const { return use_colour_; }

private:
    std::unique_ptr<ConsoleOutput> output_;
    bool use_colour_;
};

/// "\nrunning N test(s)[ (shuffle seed: S)]\n".
std::string run_start_text(std::uint64_t count, std::optional<std::uint64_t> shuffle_seed);
/// "test NAME has been running for over 60 seconds\n".
std::string long_running_text(const TestDescriptor& desc);
/// "NAME: KIND\n", one listed test.
std::string discovered_text(const TestDescriptor& desc, std::string_view kind_text);
/// "\n" (when anything was listed) and "T test(s), B benchmark(s)\n".
std::string listing_counts_text(const ListingCounts& counts);

/// The captured outputs of `results` in arrival order, then their names sorted
/// byte-wise, each part under the title.
IoResult write_output_section(ConsoleWriter& writer, std::string_view title,
                              const std::vector<CapturedResult>& results);
/// "\ntest result: ok|FAILED. N passed; ...[; finished in T]\n\n".
IoResult write_summary_line(ConsoleWriter& writer, const RunSummary& summary);

}  // namespace orrin
