/*
 * Builds one JUnit XML document out of the outcomes of a test run. Each result is rendered at once
 * into testcases_, but the counts stand in the start tag ahead of the testcases, so nothing except
 * the declaration goes out before report_run_finish. That method writes the start tag, the
 * rendered testcases and the closing text. write_end and write_end_to do the same for a run that
 * is cut short, with counts from progress_ and only the part of testcases_ that whole_testcases_
 * marks as complete. Failed attempts wait in failed_attempts_ until a result of their test is
 * rendered with them.
 */
#include "runner/reports/junit_report.h"

#include "runner/reports/report_text.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"

namespace orrin {
namespace {

/// The message of a time-limit failure in a document for CI.
std::string time_limit_message(Duration exec_time) {
    return "time limit exceeded: the test took " + format_duration_shortest(exec_time) + " s";
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    // A text of blanks only has to leave here: substr with npos as its start would throw.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

/// Renders testcases straight into the kept bytes, without a copy in between.
class TestcaseText {
public:
    explicit TestcaseText(AppendOnlyBytes& bytes) : bytes_(bytes) {}
    // The escaping functions hand their output to a text method. SignalSafeOutput has one too, so
    // both ends of the document share the same escaping.
    void text(std::string_view bytes) { bytes_.append(bytes); }
    void attribute(std::string_view name, std::string_view value) {
        text(" ");
        text(name);
        text("=\"");
        write_xml_attribute_text(TextSource(value), *this);
        text("\"");
    }

private:
    AppendOnlyBytes& bytes_;
};

/// The first stop report in a test's output, from its "thread '" line on.
std::string_view first_stop_report(std::string_view output) {
    // The line feed in the pattern ties the match to the start of a line; start + 1 then leaves it
    // out of the report.
    const std::size_t start = output.find("\nthread '");
    if (start == std::string_view::npos || output.find(") panicked at ", start) == std::string_view::npos) return {};
    return output.substr(start + 1);
}

/// The first line of the message in a stop report.
std::string_view stop_report_message(std::string_view report) {
    // The header ends in ":\n" and the message begins right after it: "thread 'a' (7) panicked at
    // f.cpp:3:5:\nboom\nmore" gives "boom". The search starts at the marker, so a colon at a line
    // end before it does not count.
    const std::size_t header_end = report.find(":\n", report.find(") panicked at "));
    if (header_end == std::string_view::npos) return {};
    const std::string_view message = report.substr(header_end + 2);
    return message.substr(0, message.find('\n'));
}

constexpr std::string_view document_end = "<system-out/><system-err/></testsuite></testsuites>\n";

}  // namespace

std::pair<std::string_view, std::string_view> junit_class_and_name(std::string_view name, TestKind kind) {
    switch (kind) {
        case TestKind::Unit: {
            const std::size_t split = name.rfind("::");
            if (split == std::string_view::npos) return {"main", name};
            return {name.substr(0, split), name.substr(split + 2)};
        }
        case TestKind::Integration: return {"integration", name};
        case TestKind::Doc: {
            const std::size_t split = name.find(" - ");
            if (split == std::string_view::npos) return {"doc", name};
            return {trimmed(name.substr(0, split)), trimmed(name.substr(split + 3))};
        }
        case TestKind::Unknown: break;
    }
    return {"unknown", name};
}

std::pair<std::string, std::string> junit_class_and_name(const TestDescriptor& desc) {
    const auto [class_name, test_name] = junit_class_and_name(desc.name, desc.kind);
    return {std::string(class_name), std::string(test_name)};
}

JunitReport::JunitReport(std::unique_ptr<ConsoleOutput> output, JunitDetail detail)
    : output_(std::move(output)), detail_(detail) {}

IoResult JunitReport::report_test_start(const TestDescriptor& desc) {
    // A test started again under the same name gets the newer time. In the fixed layout the map
    // stays empty, so report_result finds no start and measures nothing.
    if (detail_ == JunitDetail::ForCi) started_.insert_or_assign(desc.name, std::chrono::steady_clock::now());
    return {};
}

IoResult JunitReport::report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> /*shuffle_seed*/) {
    if (auto written = output_->write_text(R"(<?xml version="1.0" encoding="UTF-8"?>)"); !written) return written;
    IoResult flushed = output_->flush();
    // Only a declaration that was written and flushed puts the run under way; otherwise write_end
    // would complete a document that has no beginning.
    if (flushed) progress_.start(test_count);
    return flushed;
}

IoResult JunitReport::report_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                    std::optional<Duration> exec_time, std::string_view captured_output,
                                    const RunSummary& summary) {
    Duration time = exec_time.value_or(Duration::zero());
    if (const auto started = started_.find(desc.name); started != started_.end()) {
        // Measured from the runner's side when the run measures nothing itself.
        if (!exec_time) time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started->second);
        started_.erase(started);
    }
    // Written out now, so that no result's output is kept beyond its own text.
    append_testcase(desc, outcome, time, captured_output, summary.show_output);
    // Has to follow the append: an abnormal end in the middle of it still reads the old length and
    // cuts the unfinished testcase off. If 900 bytes were whole and the append has reached 1000,
    // write_end_to copies 900.
    whole_testcases_.store(testcases_.committed());
    progress_.count(outcome);
    return {};
}

IoResult JunitReport::report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                            std::optional<Duration> /*exec_time*/, std::string_view captured_output,
                                            std::uint32_t attempt, std::uint32_t attempts) {
    FailedAttempt kept;
    kept.type = std::holds_alternative<TimeLimitExceeded>(outcome) ? "timeout" : "assert";
    // A failure with the message "said no" on the first of three attempts is kept as "attempt 1 of
    // 3 failed: said no".
    kept.message = "attempt " + decimal(attempt) + " of " + decimal(attempts) + " failed";
    if (const auto* failure = std::get_if<FailedWithMessage>(&outcome)) kept.message += ": " + failure->message;
    if (std::holds_alternative<TimeLimitExceeded>(outcome)) kept.message += ": time limit exceeded";
    kept.output = std::string(captured_output);
    failed_attempts_[desc.name].push_back(std::move(kept));
    return {};
}

void JunitReport::append_attempts(const std::string& name, std::string_view element) {
    const auto found = failed_attempts_.find(name);
    if (found == failed_attempts_.end()) return;
    TestcaseText out(testcases_);
    for (const FailedAttempt& attempt : found->second) {
        out.text("<");
        out.text(element);
        out.attribute("message", attempt.message);
        out.attribute("type", attempt.type);
        if (attempt.output.empty()) {
            out.text("/>");
            continue;
        }
        out.text("><system-out>");
        write_xml_cdata(TextSource(attempt.output), out);
        out.text("</system-out></");
        out.text(element);
        out.text(">");
    }
    // Without this a later result of the same name would show these attempts again.
    failed_attempts_.erase(found);
}

// Each branch completes its own testcase and returns, so whatever reaches the last part is treated
// as a failure, with or without a message. Where they appear, the children keep one order: the
// failure, the earlier attempts, then the output.
void JunitReport::append_testcase(const TestDescriptor& desc, const TestOutcome& outcome, Duration exec_time,
                                  std::string_view captured_output, bool show_output) {
    TestcaseText out(testcases_);
    const auto [class_name, test_name] = junit_class_and_name(desc.name, desc.kind);
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        out.text("<testcase");
        out.attribute("classname", "benchmark::" + std::string(class_name));
        out.attribute("name", test_name);
        // The median is in nanoseconds: 1500 is written as 0.0000015.
        out.attribute("time", shortest_decimal(bench->samples.median / 1e9));
        out.text(" />");
        return;
    }
    const auto* ignored = std::get_if<Ignored>(&outcome);
    // while_running tells a test that skipped itself from one that never ran.
    if (ignored && !ignored->while_running) return;

    out.text("<testcase");
    out.attribute("classname", class_name);
    out.attribute("name", test_name);
    out.attribute("time", format_duration_shortest(exec_time));
    const bool has_output = !captured_output.empty();
    const auto append_system_out = [&] {
        out.text("<system-out>");
        write_xml_cdata(TextSource(captured_output), out);
        out.text("</system-out>");
    };
    if (ignored) {
        // A test that skipped itself ran: it is shown, with its reason.
        out.text("><skipped");
        if (desc.ignore_message) out.attribute("message", *desc.ignore_message);
        out.text("/></testcase>");
        return;
    }
    // Has to come before the plain Passed branch, which would match a flaky pass as well and drop
    // its failed attempts.
    if (const auto* passed = std::get_if<Passed>(&outcome); passed != nullptr && is_flaky(*passed)) {
        // Shown as passed, with its failed attempts and a line that says so.
        out.text(">");
        append_attempts(desc.name, "flakyFailure");
        out.text("<system-out>");
        const std::string mark =
            "flaky: passed on attempt " + decimal(passed->attempt) + " of " + decimal(passed->attempts) + "\n";
        // Both texts go into one system-out as separate CDATA runs. The mark ends in a line feed,
        // so the captured output begins on a line of its own.
        write_xml_cdata(TextSource(mark), out);
        if (has_output && show_output) write_xml_cdata(TextSource(captured_output), out);
        out.text("</system-out></testcase>");
        return;
    }
    if (std::holds_alternative<Passed>(outcome)) {
        if (has_output && show_output) {
            out.text(">");
            append_system_out();
            out.text("</testcase>");
        } else {
            out.text("/>");
        }
        return;
    }
    if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        if (detail_ == JunitDetail::ForCi) {
            // A CI view shows a failure by its message; the output tells what the test did.
            out.text("><failure");
            out.attribute("message", time_limit_message(exec_time));
            out.text(" type=\"timeout\"/>");
            append_attempts(desc.name, "rerunFailure");
            if (has_output) append_system_out();
            out.text("</testcase>");
            return;
        }
        out.text("><failure type=\"timeout\"/>");
        append_attempts(desc.name, "rerunFailure");
        out.text("</testcase>");
        return;
    }
    out.text(">");
    if (detail_ == JunitDetail::ForCi) {
        append_failure_for_ci(outcome, captured_output);
    } else if (const auto* with_message = std::get_if<FailedWithMessage>(&outcome)) {
        out.text("<failure");
        out.attribute("message", with_message->message);
        out.attribute("type", "assert");
        out.text("/>");
    } else {
        out.text("<failure type=\"assert\"/>");
    }
    append_attempts(desc.name, "rerunFailure");
    if (has_output) append_system_out();
    out.text("</testcase>");
}

// The attribute gets the short message and the element text the details. A failure with its own
// message uses it for both, and the text adds the stop report after an empty line. One without
// takes the first message line of the report, or "test failed" for both when no report is found.
void JunitReport::append_failure_for_ci(const TestOutcome& outcome, std::string_view captured_output) {
    TestcaseText out(testcases_);
    const std::string_view report = first_stop_report(captured_output);
    std::string message;
    std::string text;
    if (const auto* with_message = std::get_if<FailedWithMessage>(&outcome)) {
        message = with_message->message;
        text = with_message->message;
        if (!report.empty()) text += "\n\n" + std::string(report);
    } else {
        message = report.empty() ? "test failed" : std::string(stop_report_message(report));
        text = report.empty() ? message : std::string(report);
    }
    out.text("<failure");
    out.attribute("message", message);
    out.attribute("type", "assert");
    out.text(">");
    write_xml_cdata(TextSource(text), out);
    out.text("</failure>");
}

std::expected<bool, IoError> JunitReport::report_run_finish(const RunSummary& summary) {
    // From here on the document ends here, whatever happens.
    progress_.finish();
    // The errors count is a fixed 0 here, as error elements come only from write_end_to.
    const std::string start = R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
                              decimal(summary.failed) + R"(" tests=")" + decimal(summary.total) +
                              R"(" skipped=")" + decimal(summary.ignored) + R"(" >)";
    if (auto written = output_->write_text(start); !written) return std::unexpected(written.error());
    // Piece by piece, each flushed: with large captured output a copy of the
    // whole document would double the memory.
    for (AppendOnlyBytes::Reader reader(testcases_); !reader.at_end();) {
        const std::string_view piece = reader.piece();
        if (auto written = output_->write_text(piece); !written) return std::unexpected(written.error());
        if (auto flushed = output_->flush(); !flushed) return std::unexpected(flushed.error());
        reader.advance(piece.size());
    }
    if (auto written = output_->write_text(document_end); !written) return std::unexpected(written.error());
    if (auto flushed = output_->flush(); !flushed) return std::unexpected(flushed.error());
    return summary.failed == 0;
}

void JunitReport::write_end(const RunEnd& end) const {
    if (progress_.under_way()) write_end_to(standard_output_fd, end);
}

void JunitReport::write_end_to(int fd, const RunEnd& end) const {
    // This may run in a signal handler, so nothing here may allocate. The start tag is therefore
    // written piece by piece instead of sharing the string built in report_run_finish, and its
    // elements have to stay the same in both places.
    SignalSafeOutput out(fd);
    std::uint64_t culprits = 0;
    // Counted ahead of the testcases because the start tag needs the sums: of 3 ended tests with 1
    // culprit, 2 go to errors and 1 is added to failures.
    for (std::size_t i = 0; i < end.count; ++i) culprits += end.tests[i].culprit ? 1 : 0;
    out.text("<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"")
        .number(end.count - culprits)
        .text("\" failures=\"")
        .number(progress_.failed() + culprits)
        .text("\" tests=\"")
        .number(progress_.total())
        .text("\" skipped=\"")
        .number(progress_.ignored())
        .text("\" >");
    std::size_t left = whole_testcases_.load();
    for (AppendOnlyBytes::Reader reader(testcases_); !reader.at_end() && left > 0;) {
        // Stays within the whole testcases: with left at 500 and pieces of 300 bytes, the loop
        // copies 300, then 200, and stops.
        const std::string_view piece = reader.piece().substr(0, left);
        out.text(piece);
        left -= piece.size();
        reader.advance(piece.size());
    }
    for (std::size_t i = 0; i < end.count; ++i) {
        const EndedTest& test = end.tests[i];
        // The overload on views is used because the one on descriptors builds strings, which would
        // allocate.
        const auto [class_name, test_name] = junit_class_and_name(test.name, test.kind);
        out.text("<testcase classname=\"");
        write_xml_attribute_text(TextSource(class_name), out);
        out.text("\" name=\"");
        write_xml_attribute_text(TextSource(test_name), out);
        out.text(test.culprit ? "\" time=\"0\"><failure message=\"" : "\" time=\"0\"><error message=\"");
        write_xml_attribute_text(TextSource(test.culprit ? end.culprit_message : end.others_message), out);
        out.text("\" type=\"");
        write_xml_attribute_text(TextSource(test.culprit ? end.culprit_type : "interrupted"), out);
        out.text("\"/>");
        if (test.output != nullptr && test.output->committed_bytes().committed() != 0) {
            out.text("<system-out>");
            write_xml_cdata(AppendOnlyBytes::Reader(test.output->committed_bytes()), out);
            out.text("</system-out>");
        }
        out.text("</testcase>");
    }
    out.text(document_end);
}

}  // namespace orrin
