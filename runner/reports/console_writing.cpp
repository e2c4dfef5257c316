/*
 * Carries the shared part of the console reports from run records to the output. The report
 * methods and the section writers send their text through one writer, which either passes plain
 * text on or gathers it while flushes are held. Coloured items force the gathered text out first,
 * so the order on the console matches the order of the calls. A failed write ends the method at
 * once and its error goes back to the caller.
 */
#include "runner/reports/console_writing.h"

#include <algorithm>
#include <utility>

#include "runner/reports/report_text.h"
#include "runtime/utf8.h"

namespace orrin {

ConsoleWriter::ConsoleWriter(std::unique_ptr<ConsoleOutput> output, bool use_colour)
    : output_(std::move(output)), use_colour_(use_colour) {}

IoResult ConsoleWriter::plain(std::string_view text) {
    // Held text counts as written although it has not reached the output yet; an error in writing
    // it appears only at the next coloured item or at the release.
    if (holding_) {
        held_ += text;
        return {};
    }
    return output_->write_plain(text);
}

IoResult ConsoleWriter::coloured(std::string_view text, TerminalColour colour) {
    // With colour off the item follows the plain path and can be held too, so a whole result line
    // then leaves in one write at the release.
    if (!use_colour_) return plain(text);
    // Held text was handed over earlier, so it must leave before the coloured item; otherwise a
    // result word could appear ahead of its test name.
    if (IoResult written = write_held(); !written) return written;
    return output_->write_coloured(text, colour);
}

IoResult ConsoleWriter::write_held() {
    if (held_.empty()) return {};
    IoResult written = output_->write_plain(held_);
    // Cleared even when the write failed, so the same text is not sent again by a later call.
    held_.clear();
    return written;
}

IoResult ConsoleWriter::release_flushes(IoResult written) {
    // Holding ends on both paths, so plain text after a failure goes straight to the output
    // instead of gathering without a release.
    holding_ = false;
    if (!written) {
        // After a failed write the rest of the line is dropped, and the caller gets the first
        // error rather than the outcome of another write.
        held_.clear();
        return written;
    }
    return write_held();
}

IoResult write_output_section(ConsoleWriter& writer, std::string_view title,
                              const std::vector<CapturedResult>& results) {
    const std::string title_line = "\n" + std::string(title) + ":\n";
    if (auto written = writer.plain(title_line); !written) return written;

    // These views point into the results, which outlive them and are not changed here.
    std::vector<std::string_view> names;
    std::string block;
    for (const CapturedResult& result : results) {
        // A failed attempt that was run again shows its output, titled by
        // attempt; the list names the test by its result only.
        if (result.attempt == 0) names.push_back(result.desc.name);
        // This comes after the name was noted, so a test that printed nothing is still listed,
        // just without an output block.
        if (result.output.empty()) continue;
        block += "---- " + result.desc.name + " stdout";
        if (result.attempt != 0) block += " (attempt " + decimal(result.attempt) + " of " + decimal(result.attempts) + ")";
        block += " ----\n";
        block += decode_utf8_lossy(result.output);
        block += "\n";
    }
    // When no result has output, the two title lines follow each other directly, and the names
    // come after the second.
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
    // Only failures count here: a run with flaky tests and no failed ones still reads "ok".
    const bool ok = summary.failed == 0;
    if (auto written = writer.coloured(ok ? "ok" : "FAILED", ok ? colour_green : colour_red); !written) {
        return written;
    }
    std::string counts = ". " + decimal(summary.passed) + " passed; " + decimal(summary.failed) + " failed; " +
                         decimal(summary.ignored) + " ignored; " + decimal(summary.measured) + " measured; " +
                         decimal(summary.filtered_out) + " filtered out";
    // The flaky count appears whenever retries is set, even at zero, and the time only when one
    // was measured.
    if (summary.retries) counts += "; " + decimal(summary.flaky) + " flaky";
    if (summary.elapsed) counts += "; finished in " + format_run_time(*summary.elapsed);
    counts += "\n\n";
    return writer.plain(counts);
}

// writer_ is declared before settings_ and so is initialised first; it reads use_colour before the
// settings are moved away. Swapping the two members would reverse that.
ConsoleReport::ConsoleReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings)
    : writer_(std::move(output), settings.use_colour), settings_(std::move(settings)) {}

IoResult ConsoleReport::report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) {
    return writer_.plain(discovered_text(desc, kind_text));
}

IoResult ConsoleReport::report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
    // Kept for the derived reports, which can read it while results arrive.
    total_count_ = test_count;
    return writer_.plain(run_start_text(test_count, shuffle_seed));
}

IoResult ConsoleReport::report_long_running(const TestDescriptor& desc) {
    return writer_.plain(long_running_text(desc));
}

// Two kinds of bad ending stay apart: an error means the report could not be written, while false
// means it was written and tests failed. The summary line goes last, after the output sections and
// the repeats.
std::expected<bool, IoError> ConsoleReport::report_run_finish(const RunSummary& summary) {
    if (summary.show_output) {
        if (auto written = write_output_section(writer_, "successes", summary.successes); !written) {
            return std::unexpected(written.error());
        }
    }
    // A run whose failures were all passed on a later attempt still shows them.
    if (summary.failed != 0 || summary.flaky != 0) {
        if (auto written = write_failure_sections(summary); !written) return std::unexpected(written.error());
    }
    if (!summary.repeats.empty()) {
        if (auto written = writer_.plain(repeats_text(summary.repeats)); !written) {
            return std::unexpected(written.error());
        }
    }
    if (auto written = write_summary_line(writer_, summary); !written) return std::unexpected(written.error());
    return summary.failed == 0;
}

}  // namespace orrin
