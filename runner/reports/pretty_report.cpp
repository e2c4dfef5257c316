/*
 * Writes the console report that gives each test one line. With a single thread the test line goes
 * out at the start and the result word completes it; with several threads the whole line waits for
 * the result, so that lines of concurrent tests do not mix. An optional time follows the word, and
 * sections for failures are written from the summary. Each step returns the first output error
 * without writing further.
 */
#include "runner/reports/pretty_report.h"

#include <utility>

#include "runner/reports/report_text.h"

namespace orrin {

PrettyReport::PrettyReport(std::unique_ptr<ConsoleOutput> output, ConsoleReportSettings settings)
    : ConsoleReport(std::move(output), std::move(settings)) {}

IoResult PrettyReport::report_discovery_finish(const ListingCounts& counts) {
    return writer_.plain(listing_counts_text(counts));
}

IoResult PrettyReport::report_test_start(const TestDescriptor& desc) {
    // Another test may report before this one ends, and its text would land in the middle of the
    // open line; write_result_line writes the test line instead.
    if (settings_.multithreaded) return {};
    return writer_.plain(test_line(desc, settings_.padding.pad(desc)));
}

IoResult PrettyReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                     std::optional<Duration> exec_time, std::string_view /*captured_output*/,
                                     const RunSummary& /*summary*/) {
    // One write per result line unless colour needs its own.
    writer_.hold_flushes();
    // The line is written while the argument is evaluated, so release_flushes is called even after
    // a failed write and receives that result.
    return writer_.release_flushes(write_result_line(desc, outcome, exec_time));
}

IoResult PrettyReport::write_result_line(const TestDescriptor& desc, const TestOutcome& outcome,
                                         std::optional<Duration> exec_time) {
    if (settings_.multithreaded) {
        if (auto written = writer_.plain(test_line(desc, settings_.padding.pad(desc))); !written) return written;
    }
    if (auto written = write_result_word(desc, outcome); !written) return written;
    // Both are needed: a run without limits shows no times, and a result without a time, such as
    // that of an ignored test, gets no suffix.
    if (settings_.time_limits && exec_time) {
        if (auto written = write_time_suffix(desc, *exec_time); !written) return written;
    }
    return writer_.plain("\n");
}

IoResult PrettyReport::write_result_word(const TestDescriptor& desc, const TestOutcome& outcome) {
    // There is an overload for each outcome and no catch-all, so an outcome added to the variant
    // has to be given its word here.
    struct Visitor {
        PrettyReport& report;
        const TestDescriptor& desc;
        IoResult operator()(const Passed& passed) {
            if (auto written = report.writer_.coloured("ok", colour_green); !written) return written;
            if (!is_flaky(passed)) return {};
            return report.writer_.coloured(" " + flaky_text(passed), colour_yellow);
        }
        IoResult operator()(const Failed&) { return report.writer_.coloured("FAILED", colour_red); }
        IoResult operator()(const FailedWithMessage&) { return report.writer_.coloured("FAILED", colour_red); }
        IoResult operator()(const Ignored&) {
            // The reason comes from the descriptor, not from the outcome: a message "slow" gives
            // "ignored, slow".
            const std::string word = desc.ignore_message ? "ignored, " + *desc.ignore_message : "ignored";
            return report.writer_.coloured(word, colour_yellow);
        }
        IoResult operator()(const Benchmarked& bench) {
            if (auto written = report.writer_.coloured("bench", colour_cyan); !written) return written;
            return report.writer_.plain(": " + format_bench_summary(bench.samples, bench.mib_per_second));
        }
        IoResult operator()(const TimeLimitExceeded&) {
            return report.writer_.coloured("FAILED (time limit exceeded)", colour_red);
        }
    };
    return std::visit(Visitor{*this, desc}, outcome);
}

IoResult PrettyReport::write_time_suffix(const TestDescriptor& desc, Duration exec_time) {
    const std::string text = " <" + format_test_time(exec_time) + ">";
    if (!writer_.use_colour()) return writer_.plain(text);
    const TimeThreshold threshold = settings_.time_limits->for_kind(desc.kind);
    // The limit is checked before the slow mark because a time over the limit is normally past
    // both. A unit test with marks at 50 ms and 100 ms that takes 100 ms must turn red, not
    // yellow.
    if (threshold.is_over_limit(exec_time)) return writer_.coloured(text, colour_red);
    if (threshold.is_slow(exec_time)) return writer_.coloured(text, colour_yellow);
    return writer_.plain(text);
}

IoResult PrettyReport::write_failure_sections(const RunSummary& summary) {
    // With retries, failed attempts of flaky passes show here too.
    if (!summary.failures.empty()) {
        if (auto written = write_output_section(writer_, "failures", summary.failures); !written) return written;
    }
    if (summary.time_failures.empty()) return {};
    return write_output_section(writer_, "failures (time limit exceeded)", summary.time_failures);
}

}  // namespace orrin
