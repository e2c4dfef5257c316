#include "runner/reports/console_writing.h"

#include <algorithm>
#include <utility>

#include "runner/reports/report_text.h"
#include "runtime/utf8.h"

namespace orrin {

ConsoleWriter::ConsoleWriter(std::unique_ptr<ConsoleOutput> output, bool use_colour)
    : output_(std::move(output)), use_colour_(use_colour) {}

IoResult ConsoleWriter::plain(std::string_view text) { return output_->write_plain(text); }

IoResult ConsoleWriter::coloured(std::string_view text, TerminalColour colour) {
    if (!use_colour_) return output_->write_plain(text);
    return output_->write_coloured(text, colour);
}

std::string run_start_text(std::uint64_t count, std::optional<std::uint64_t> shuffle_seed) {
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
        if (count != 1) text += "s";
        return text;
    };
    std::string text = counts.tests != 0 || counts.benchmarks != 0 ? "\n" : "";
    text += counted(counts.tests, "test") + ", " + counted(counts.benchmarks, "benchmark") + "\n";
    return text;
}

IoResult write_output_section(ConsoleWriter& writer, std::string_view title,
                              const std::vector<CapturedResult>& results) {
    const std::string title_line = "\n" + std::string(title) + ":\n";
    if (auto written = writer.plain(title_line); !written) return written;

    std::vector<std::string_view> names;
    std::string block;
    for (const CapturedResult& result : results) {
        names.push_back(result.desc.name);
        if (result.output.empty()) continue;
        block += "---- " + result.desc.name + " stdout ----\n";
        block += decode_utf8_lossy(result.output);
        block += "\n";
    }
    if (!block.empty()) {
        if (auto written = writer.plain("\n" + block); !written) return written;
    }
    if (auto written = writer.plain(title_line); !written) return written;

    std::stable_sort(names.begin(), names.end());
    std::string listed;
    for (const std::string_view name : names) {
        listed += "    ";
        listed += name;
        listed += "\n";
    }
    if (listed.empty()) return {};
    return writer.plain(listed);
}

IoResult write_summary_line(ConsoleWriter& writer, const RunSummary& summary) {
    if (auto written = writer.plain("\ntest result: "); !written) return written;
    const bool ok = summary.failed == 0;
    if (auto written = writer.coloured(ok ? "ok" : "FAILED", ok ? colour_green : colour_red); !written) {
        return written;
    }
    std::string counts = ". " + decimal(summary.passed) + " passed; " + decimal(summary.failed) + " failed; " +
                         decimal(summary.ignored) + " ignored; " + decimal(summary.measured) + " measured; " +
                         decimal(summary.filtered_out) + " filtered out";
    if (summary.elapsed) counts += "; finished in " + format_run_time(*summary.elapsed);
    counts += "\n\n";
    return writer.plain(counts);
}

}  // namespace orrin
