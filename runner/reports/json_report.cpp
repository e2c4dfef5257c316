/*
 * Turns test run events into JSON lines. In a normal run each report method builds a JsonLine and
 * passes it to write_line, which writes and flushes it, while progress_ keeps the counts of
 * results already written. If the run ends abnormally, write_end uses those counts to close the
 * report by itself, without JsonLine or output_. The member names and their order are therefore
 * spelled out twice and have to be changed together.
 */
#include "runner/reports/json_report.h"

#include <string>
#include <utility>
#include <vector>

#include "runner/reports/json_escape.h"
#include "runner/reports/report_text.h"
#include "runtime/append_only_bytes.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"

namespace orrin {
namespace {

/// The members of one event line, in order.
class JsonLine {
public:
    // Only the value is escaped and quoted here; member adds the key as it stands.
    JsonLine& text(std::string_view key, std::string_view value) {
        return member(key, "\"" + json_escape(value) + "\"");
    }
    JsonLine& number(std::string_view key, std::uint64_t value) { return member(key, decimal(value)); }
    // For values that are JSON already, such as formatted numbers: nothing is quoted or escaped,
    // so free text passed here would break the line.
    JsonLine& bare(std::string_view key, std::string value) { return member(key, std::move(value)); }
    JsonLine& truth(std::string_view key, bool value) { return member(key, value ? "true" : "false"); }
    JsonLine& texts(std::string_view key, const std::vector<std::string>& values) {
        std::string array = "[";
        for (const std::string& value : values) {
            // Anything longer than the opening bracket means an element is already in. This holds
            // even after an empty string, which adds its two quotes: {"", "b"} gives ["", "b"].
            if (array.size() > 1) array += ", ";
            array += "\"" + json_escape(value) + "\"";
        }
        return member(key, array + "]");
    }

    // This is the line's only raw line break, as json_escape writes those inside values as \n or
    // \r. Readers can therefore split the report at line ends.
    std::string finish() const { return "{ " + members_ + " }\n"; }

private:
    // The one place that sets commas and quotes keys. The value must be finished JSON and the key
    // must need no escaping.
    JsonLine& member(std::string_view key, const std::string& value) {
        if (!members_.empty()) members_ += ", ";
        members_ += "\"";
        members_ += key;
        members_ += "\": ";
        members_ += value;
        return *this;
    }

    // The text between the braces; empty means no member has been added, so no comma is due.
    std::string members_;
};

/// The members a test has only when it is tagged or claims what it runs beside
/// (tags.h), so that other tests' lines stay as they were.
JsonLine& grouping(JsonLine& line, const TestDescriptor& desc) {
    if (!desc.tags.empty()) line.texts("tags", desc.tags);
    if (desc.exclusive) line.truth("exclusive", true);
    if (!desc.resource_locks.empty()) line.texts("resource_locks", desc.resource_locks);
    return line;
}

}  // namespace

JsonReport::JsonReport(std::unique_ptr<ConsoleOutput> output) : output_(std::move(output)) {}

// A failed write returns at once without a flush, so the caller gets the first error and the
// output isn't called again.
IoResult JsonReport::write_line(const std::string& line) {
    if (auto written = output_->write_text(line); !written) return written;
    return output_->flush();
}

IoResult JsonReport::report_discovery_start() {
    return write_line(JsonLine().text("type", "suite").text("event", "discovery").finish());
}

// ignore and ignore_message are written for each test, as false and "" where unset, unlike the
// grouping members that follow them.
IoResult JsonReport::report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) {
    JsonLine line;
    line.text("type", kind_text)
        .text("event", "discovered")
        .text("name", desc.name)
        .truth("ignore", desc.ignore)
        .text("ignore_message", desc.ignore_message.value_or(""))
        .text("source_path", desc.source_path)
        .number("start_line", desc.start_line)
        .number("start_col", desc.start_col)
        .number("end_line", desc.end_line)
        .number("end_col", desc.end_col);
    return write_line(grouping(line, desc).finish());
}

IoResult JsonReport::report_discovery_finish(const ListingCounts& counts) {
    return write_line(JsonLine()
                          .text("type", "suite")
                          .text("event", "completed")
                          .number("tests", counts.tests)
                          .number("benchmarks", counts.benchmarks)
                          .number("total", counts.tests + counts.benchmarks)
                          .number("ignored", counts.ignored)
                          .finish());
}

IoResult JsonReport::report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
    JsonLine line;
    line.text("type", "suite").text("event", "started").number("test_count", test_count);
    // Without a seed the member is left out rather than written as null.
    if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
    IoResult written = write_line(line.finish());
    // Progress starts only once the opening line is out. write_end asks progress_ before writing,
    // so a suite whose opening failed gets no closing line from it.
    if (written) progress_.start(test_count);
    return written;
}

IoResult JsonReport::report_test_start(const TestDescriptor& desc) {
    return write_line(JsonLine().text("type", "test").text("event", "started").text("name", desc.name).finish());
}

IoResult JsonReport::report_long_running(const TestDescriptor& desc) {
    return write_line(JsonLine().text("type", "test").text("event", "timeout").text("name", desc.name).finish());
}

IoResult JsonReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   const RunSummary& summary) {
    IoResult written = write_result(desc, outcome, exec_time, captured_output, summary);
    // Counted after the write, so a result whose line failed is missing from the totals that
    // write_end prints.
    if (written) progress_.count(outcome);
    return written;
}

// Benchmarks get a line of their own shape and return early; the rest share one shape in which
// optional members appear only when they have something to say.
IoResult JsonReport::write_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                  std::optional<Duration> exec_time, std::string_view captured_output,
                                  const RunSummary& summary) {
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        JsonLine line;
        line.text("type", "bench")
            .text("name", desc.name)
            .bare("median", shortest_decimal(bench->samples.median))
            .bare("deviation", shortest_decimal(bench->samples.spread()));
        // Zero stands for no throughput measured, so the member is dropped.
        if (bench->mib_per_second != 0) line.number("mib_per_second", bench->mib_per_second);
        return write_line(line.finish());
    }

    const bool passed = std::holds_alternative<Passed>(outcome);
    // "failed" is the fallback: a plain failure, one with a message and an exceeded time limit all
    // keep it, and the members below tell them apart.
    std::string_view event = "failed";
    if (passed) event = "ok";
    if (std::holds_alternative<Ignored>(outcome)) event = "ignored";

    JsonLine line;
    line.text("type", "test").text("name", desc.name).text("event", event);
    if (exec_time) line.bare("exec_time", format_duration_shortest(*exec_time));
    // A test that skipped itself is shown as an ignored one: without its output.
    const bool shows_output = (!passed && !std::holds_alternative<Ignored>(outcome)) || summary.show_output;
    // A failure's output is written whatever show_output says, a pass's only when it is set. Empty
    // output leaves the member out.
    if (!captured_output.empty() && shows_output) line.text("stdout", captured_output);
    if (const auto* failure = std::get_if<FailedWithMessage>(&outcome)) {
        line.text("message", failure->message);
    } else if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        line.text("reason", "time limit exceeded");
    } else if (std::holds_alternative<Ignored>(outcome) && desc.ignore_message) {
        line.text("message", *desc.ignore_message);
    }
    // An unusual pass keeps the event "ok" and only adds these members, so readers that look at
    // the event alone still count it as passed.
    if (const auto* pass = std::get_if<Passed>(&outcome); pass != nullptr && is_flaky(*pass)) {
        line.text("verdict", "flaky").number("attempt", pass->attempt).number("attempts", pass->attempts);
    }
    if (!desc.tags.empty()) line.texts("tags", desc.tags);
    return write_line(line.finish());
}

// Leaves progress_ alone: a retried attempt isn't a result, and counting it would add the same
// test to the totals again when report_result follows.
IoResult JsonReport::report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                           std::optional<Duration> exec_time, std::string_view captured_output,
                                           std::uint32_t attempt, std::uint32_t attempts) {
    JsonLine line;
    line.text("type", "test").text("name", desc.name).text("event", "retry");
    line.number("attempt", attempt).number("attempts", attempts);
    if (exec_time) line.bare("exec_time", format_duration_shortest(*exec_time));
    // Written whether or not passing tests show their output, since this attempt failed.
    if (!captured_output.empty()) line.text("stdout", captured_output);
    if (const auto* failure = std::get_if<FailedWithMessage>(&outcome)) {
        line.text("message", failure->message);
    } else if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        line.text("reason", "time limit exceeded");
    }
    return write_line(line.finish());
}

// Gives true when nothing failed and false when something did; an error means a line could not be
// written and says nothing about the tests.
std::expected<bool, IoError> JsonReport::report_run_finish(const RunSummary& summary) {
    // From here on the report ends here, whatever happens.
    progress_.finish();
    // One line per repeated test, before the suite line, which stays the last line of the report.
    for (const RepeatCount& count : summary.repeats) {
        JsonLine repeated;
        repeated.text("type", "repeat")
            .text("name", count.name)
            .number("passed", count.passed)
            .number("attempts", count.attempts);
        if (auto written = write_line(repeated.finish()); !written) return std::unexpected(written.error());
    }
    JsonLine line;
    line.text("type", "suite")
        .text("event", summary.failed == 0 ? "ok" : "failed")
        .number("passed", summary.passed)
        .number("failed", summary.failed)
        .number("ignored", summary.ignored)
        .number("measured", summary.measured)
        .number("filtered_out", summary.filtered_out);
    // Once retries are in use the count is written even when it is 0, so "none were flaky" differs
    // from "not looked for".
    if (summary.retries) line.number("flaky", summary.flaky);
    if (summary.elapsed) line.bare("exec_time", format_duration_shortest(*summary.elapsed));
    if (auto written = write_line(line.finish()); !written) return std::unexpected(written.error());
    return summary.failed == 0;
}

// May run inside a signal handler, where allocating memory could deadlock. The lines are therefore
// written piece by piece from fixed text and escaped directly into the output, with no strings
// built.
void JsonReport::write_end(const RunEnd& end) const {
    if (!progress_.under_way()) return;
    // Goes straight to the descriptor, past output_. Normal lines are flushed one by one, which
    // keeps them ahead of these.
    SignalSafeOutput out(standard_output_fd);
    for (std::size_t i = 0; i < end.count; ++i) {
        const EndedTest& test = end.tests[i];
        out.text("{ \"type\": \"test\", \"name\": \"");
        write_json_escaped(TextSource(test.name), out);
        out.text("\", \"event\": \"failed\"");
        // No capture buffer and an empty one both leave stdout out, as write_result does for empty
        // output.
        if (test.output != nullptr && test.output->committed_bytes().committed() != 0) {
            out.text(", \"stdout\": \"");
            // Reads the captured bytes chunk by chunk where they lie, so they need not be joined
            // in new memory first.
            write_json_escaped(AppendOnlyBytes::Reader(test.output->committed_bytes()), out);
            out.text("\"");
        }
        out.text(", \"message\": \"");
        // The test that brought the run down gets its own message; the others were merely still
        // running.
        write_json_escaped(TextSource(test.culprit ? end.culprit_message : end.others_message), out);
        out.text("\" }\n");
    }
    out.text("{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": ").number(progress_.passed());
    // The tests just written as failed were never counted in progress_, so they are added here: 2
    // counted failures and 3 ended tests give 5.
    out.text(", \"failed\": ").number(progress_.failed() + end.count);
    out.text(", \"ignored\": ").number(progress_.ignored());
    out.text(", \"measured\": ").number(progress_.measured());
    out.text(", \"filtered_out\": ").number(end.filtered_out);
    out.text(", \"exec_time\": ").seconds(progress_.elapsed_nanoseconds()).text(" }\n");
}

}  // namespace orrin
