#pragma once

// ORRIN_TEST_RERUN_FAILED: a run that selects only what failed in an earlier
// run, read from that run's own JUnit document or JSON event stream.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../reports/report_reading.h"
#include "../selection/selection.h"

namespace orrin {

/// The tests an earlier run's documents record as failed (a time-limit
/// failure, and a test still running when that run ended abnormally, count).
struct EarlierFailures {
    /// From JSON event streams, by test name.
    std::set<std::string, std::less<>> names;
    /// From JUnit documents, by class name and test name as the document splits them.
    std::set<std::pair<std::string, std::string>> junit_cases;

    bool empty() const { return names.empty() && junit_cases.empty(); }
};

/// Adds `test` when it failed; a failed attempt of a repeated test
/// (attempt_name) adds its test as well.
void add_earlier_failure(EarlierFailures& failures, ReportedTest test);

/// The failures recorded in the document at `path`, or in every `.xml` and
/// `.json` file directly in the directory at `path`. A path that cannot be
/// read or a malformed document is the message for the runner's one "error: "
/// line, naming the file.
std::expected<EarlierFailures, std::string> read_earlier_failures(const std::string& path);

/// The entries of `selected` that failed earlier, in their order.
std::vector<SelectedEntry> only_earlier_failures(std::vector<SelectedEntry> selected, const EarlierFailures& failures);

/// What a rerun of `path` says on standard error when it runs nothing: the
/// documents record no failure, or none of their failures is selected (renamed
/// or filtered out). Nothing when something runs.
std::optional<std::string> rerun_notice(const std::string& path, const EarlierFailures& failures,
                                        std::size_t kept);

}  // namespace orrin
