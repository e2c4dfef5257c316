#pragma once

// The document follows the JUnit XML layout described by the schema
// junit-10.xsd of the Jenkins xUnit plugin.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "../records/report_writer.h"
#include "../terminal/console_output.h"

namespace orrin {

/// The class name and test name of a test, by its kind: a unit test's name is
/// split at its last "::" (a name without "::" gets the class name "main", the
/// program's top level); integration tests get "integration", unknown kinds
/// "unknown"; a doc test's name is split at its first " - " and both parts are
/// trimmed (without " - " the class name is "doc" and the name stays whole).
std::pair<std::string, std::string> junit_class_and_name(const TestDescriptor& desc);
/// The same as views into `name` (or into static texts); allocates nothing.
std::pair<std::string_view, std::string_view> junit_class_and_name(std::string_view name, TestKind kind);

/// Appends one result's piece of the document to `out` (nothing for an ignored test).
void append_junit_testcase(std::string& out, const TestDescriptor& desc, const TestOutcome& outcome,
                           Duration exec_time, std::string_view captured_output, bool show_output);
/// One result's piece of the document (empty for an ignored test).
std::string junit_testcase(const TestDescriptor& desc, const TestOutcome& outcome, Duration exec_time,
                           std::string_view captured_output, bool show_output);

/// Text for an attribute value: & < > " and line feed, carriage return and tab
/// written as references, so the document stays well-formed and on one line.
/// Invalid UTF-8 is decoded with U+FFFD, and characters XML 1.0 does not allow
/// (control characters other than tab, line feed and carriage return, and
/// U+FFFE, U+FFFF) are replaced by U+FFFD.
std::string xml_attribute_text(std::string_view text);

/// Captured output as CDATA sections: decoded and cleaned like attribute text,
/// then "]]>" and "<?" split across sections, each line feed (and carriage
/// return) written as a character reference between sections, empty sections
/// removed, and the whole enclosed in one more section.
std::string xml_cdata(std::string_view output);
/// The same, appended to `out`.
void append_xml_cdata(std::string& out, std::string_view output);

/// One JUnit XML document: the declaration at run start, everything else at run
/// finish in one write. Ignored tests appear only in the skipped count. A
/// benchmark's time attribute is its median time per iteration in seconds.
class JunitReport final : public ReportWriter {
public:
    explicit JunitReport(std::unique_ptr<ConsoleOutput> output);

    /// Listings in this format use the pretty writer; a run's test starts and
    /// long-running notices write nothing.
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;

private:
    std::unique_ptr<ConsoleOutput> output_;
    /// The testcase elements of the results reported so far, in report order.
    std::string testcases_;
};

}  // namespace orrin
