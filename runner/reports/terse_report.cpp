/*
 * Reports results on the console as single characters, with a progress count at the end of each
 * full line. Failures, flaky passes and benchmarks get lines with more detail instead.
 * line_column_ and completed_count_ connect the methods: the first tells whether a line of
 * characters is unfinished, the second supplies the count. Write errors are returned at once, so
 * the steps after a failed write do not run.
 */
#include "runner/reports/terse_report.h"

#include <utility>

#include "runner/reports/report_text.h"

namespace orrin {
namespace {

constexpr std::uint64_t results_per_line = 87;

}  // namespace

TerseReport::TerseReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings)
    : ConsoleReport(std::move(output), std::move(settings)) {}

IoResult TerseReport::report_test_start(const TestDescriptor& desc) {
    // With several threads, other results could come between a name written now and its result, so
    // nothing is written at the start.
    if (settings_.multithreaded || !settings_.padding.is_right_filled(desc)) return {};
    return writer_.plain(test_line(desc, settings_.padding.pad(desc)));
}

IoResult TerseReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                    std::optional<Duration> /*exec_time*/, std::string_view /*captured_output*/,
                                    const RunSummary& /*summary*/) {
    if (const auto* passed = std::get_if<Passed>(&outcome)) {
        if (is_flaky(*passed)) return write_flaky_line(desc, *passed);
        return write_short_result(".", colour_green);
    }
    if (std::holds_alternative<Ignored>(outcome)) return write_short_result("i", colour_yellow);
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) return write_bench_line(desc, *bench);
    // What remains is a failure of some kind: with or without a message, or by time limit. They
    // share one line.
    return write_failure_line(desc);
}

IoResult TerseReport::write_short_result(std::string_view character, TerminalColour colour) {
    // The counters move only after the character has been written.
    if (auto written = writer_.coloured(character, colour); !written) return written;
    ++completed_count_;
    ++line_column_;
    // The column restarts at 0 after each marker, so the remainder reaches 87 exactly at the 87th
    // character. In a run of 200 tests the first such line ends in " 87/200".
    if (line_column_ % (results_per_line + 1) == results_per_line) return write_progress_marker();
    return {};
}

IoResult TerseReport::write_progress_marker() {
    line_column_ = 0;
    return writer_.plain(" " + decimal(completed_count_) + "/" + decimal(total_count_) + "\n");
}

IoResult TerseReport::write_failure_line(const TestDescriptor& desc) {
    // An unfinished line of characters is closed first. This happens before the count goes up, so
    // after five dots in a run of ten the marker says " 5/10" and leaves out this failure. At
    // column 0 the last line is already closed and a second marker would be wrong.
    if (line_column_ != 0) {
        if (auto written = write_progress_marker(); !written) return written;
    }
    ++completed_count_;
    if (auto written = writer_.plain(desc.name + " --- "); !written) return written;
    if (auto written = writer_.coloured("FAILED", colour_red); !written) return written;
    return writer_.plain("\n");
}

IoResult TerseReport::write_flaky_line(const TestDescriptor& desc, const Passed& passed) {
    if (line_column_ != 0) {
        if (auto written = write_progress_marker(); !written) return written;
    }
    ++completed_count_;
    if (auto written = writer_.plain(desc.name + " --- "); !written) return written;
    if (auto written = writer_.coloured("ok", colour_green); !written) return written;
    if (auto written = writer_.coloured(" " + flaky_text(passed), colour_yellow); !written) return written;
    return writer_.plain("\n");
}

IoResult TerseReport::write_bench_line(const TestDescriptor& desc, const Benchmarked& bench) {
    // In a run without threads report_test_start has already written the name of a right-filled
    // test, so writing it here as well would print it twice.
    if (settings_.multithreaded) {
        if (auto written = writer_.plain(test_line(desc, settings_.padding.pad(desc))); !written) return written;
    }
    if (auto written = writer_.coloured("bench", colour_cyan); !written) return written;
    return writer_.plain(": " + format_bench_summary(bench.samples, bench.mib_per_second) + "\n");
}

IoResult TerseReport::write_failure_sections(const RunSummary& summary) {
    return write_output_section(writer_, "failures", summary.failures);
}

std::expected<bool, IoError> TerseReport::report_run_finish(const RunSummary& summary) {
    // The base class writes its closing text first, and its verdict is returned unchanged unless
    // the extra line below fails.
    std::expected<bool, IoError> finished = ConsoleReport::report_run_finish(summary);
    if (!finished) return finished;
    // The reason is shown only when the run consisted of a single test and that test was ignored,
    // where the lone "i" would not explain the result.
    if (total_count_ == 1 && summary.ignored_tests.size() == 1) {
        const TestDescriptor& desc = summary.ignored_tests.front().desc;
        if (desc.ignore_message) {
            auto written = writer_.plain("test: " + desc.name + ", ignore_message: " + *desc.ignore_message + "\n\n");
            if (!written) return std::unexpected(written.error());
        }
    }
    return finished;
}

}  // namespace orrin
