#pragma once

// The document follows the JUnit XML layout described by the schema
// junit-10.xsd of the Jenkins xUnit plugin.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <vector>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "../../runtime/append_only_bytes.h"
#include "../records/report_writer.h"
#include "../records/run_progress.h"
#include "../terminal/console_output.h"
#include "xml_escape.h"

namespace orrin {

/// The class name and test name of a test, by its kind: a unit test's name is
/// split at its last "::" (a name without "::" gets the class name "main", the
/// program's top level); integration tests get "integration", unknown kinds
/// "unknown"; a doc test's name is split at its first " - " and both parts are
/// trimmed (without " - " the class name is "doc" and the name stays whole).
std::pair<std::string, std::string> junit_class_and_name(const TestDescriptor& desc);
/// The same as views into `name` (or into static texts); allocates nothing.
std::pair<std::string_view, std::string_view> junit_class_and_name(std::string_view name, TestKind kind);

/// What a document says beyond the layout `--format junit` fixes.
enum class JunitDetail {
    Fixed,  // the fixed layout: failures without their report, times only when measured for other reasons
    ForCi,  // each failure's message attribute and report text, each test's measured time
};

/// One JUnit XML document: the declaration at run start, everything else at run
/// finish. Ignored tests appear only in the skipped count. A benchmark's time
/// attribute is its median time per iteration in seconds. A run ended
/// abnormally gets the whole document from its end: the testcases so far, the
/// culprits as failures and the tests still running as errors.
class JunitReport final : public ReportWriter, public ReportEnd {
public:
    explicit JunitReport(std::unique_ptr<ConsoleOutput> output, JunitDetail detail = JunitDetail::Fixed);

    /// Listings in this format use the pretty writer; a run's test starts and
    /// long-running notices write nothing.
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    /// With JunitDetail::ForCi, notes when the test started, for its time.
    IoResult report_test_start(const TestDescriptor& desc) override;
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override;
    /// Kept until the test's result: a flaky pass gets a flakyFailure element
    /// per failed attempt, a failure a rerunFailure element per earlier one.
    IoResult report_failed_attempt(const TestDescriptor& desc, const TestOutcome& outcome,
                                   std::optional<Duration> exec_time, std::string_view captured_output,
                                   std::uint32_t attempt, std::uint32_t attempts) override;
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override;
    const ReportEnd* report_end() const override { return this; }

    /// Async-signal-safe; writes nothing unless the run is under way.
    void write_end(const RunEnd& end) const override;
    /// The document after its declaration, completed by `end`, to `fd`, also
    /// once the normal end has begun (for a copy of the document that is kept
    /// elsewhere). Only after report_run_start. Async-signal-safe.
    void write_end_to(int fd, const RunEnd& end) const;

private:
    /// Appends one result's testcase (nothing for an ignored test).
    void append_testcase(const TestDescriptor& desc, const TestOutcome& outcome, Duration exec_time,
                         std::string_view captured_output, bool show_output);

    /// The elements of the failed attempts kept for the test, named
    /// flakyFailure or rerunFailure; forgets them.
    void append_attempts(const std::string& name, std::string_view element);

    /// The failure element of JunitDetail::ForCi: a message and the report text.
    void append_failure_for_ci(const TestOutcome& outcome, std::string_view captured_output);

    std::unique_ptr<ConsoleOutput> output_;
    JunitDetail detail_;
    /// With JunitDetail::ForCi, when each running test started.
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> started_;
    /// The testcase elements of the results reported so far, in report order,
    /// rendered once for both ends of the document: a result's output is kept
    /// only as its own text.
    AppendOnlyBytes testcases_;
    /// The length of testcases_ that holds whole testcases; an abnormal end
    /// may come in the middle of one.
    std::atomic<std::size_t> whole_testcases_{0};
    RunProgress progress_;
    /// The failed attempts of tests that are run again, until their results.
    struct FailedAttempt {
        std::string message;
        std::string type;
        std::string output;
    };
    std::map<std::string, std::vector<FailedAttempt>, std::less<>> failed_attempts_;
};

}  // namespace orrin
