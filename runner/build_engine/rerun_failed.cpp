/*
 * Turns an earlier run's reports into two lookup sets and filters a selection by them. Reading
 * passes each reported test to add_earlier_failure, only_earlier_failures keeps the entries found
 * in either set, and rerun_notice words the warning for a run left with nothing.
 */
#include "runner/build_engine/rerun_failed.h"

#include <algorithm>

#include "runner/execution/repeats.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/report_reading.h"

namespace orrin {

void add_earlier_failure(EarlierFailures& failures, ReportedTest test) {
    if (!test.failed) return;
    // A failed attempt of a repeated test (ORRIN_TEST_REPEAT) names its test
    // too; the name as it stands stays, in case a test has it.
    std::optional<std::string> repeated;
    if (const auto attempt = split_attempt_name(test.name)) repeated.emplace(attempt->first);
    if (test.from_junit) {
        // Copies the class name, because the next insertion moves it away. A failed `odd #3` in
        // class `s` adds both {s, odd} and {s, odd #3}.
        if (repeated) failures.junit_cases.emplace(test.class_name, std::move(*repeated));
        failures.junit_cases.emplace(std::move(test.class_name), std::move(test.name));
    } else {
        if (repeated) failures.names.insert(std::move(*repeated));
        failures.names.insert(std::move(test.name));
    }
}

std::expected<EarlierFailures, std::string> read_earlier_failures(const std::string& path) {
    EarlierFailures failures;
    auto read = read_report_documents(path, "ORRIN_TEST_RERUN_FAILED",
                                      [&](ReportedTest test) { add_earlier_failure(failures, std::move(test)); });
    // A failed read discards whatever was gathered before the error.
    if (!read) return std::unexpected(std::move(read.error()));
    return failures;
}

std::vector<SelectedEntry> only_earlier_failures(std::vector<SelectedEntry> selected, const EarlierFailures& failures) {
    // Declared outside the lambda so that its strings keep their capacity from entry to entry;
    // this set can only be searched with a real pair of strings.
    std::pair<std::string, std::string> junit_key;
    const auto failed_earlier = [&](const SelectedEntry& entry) {
        const TestDescriptor& desc = entry.entry->desc;
        if (failures.names.contains(desc.name)) return true;
        if (failures.junit_cases.empty()) return false;
        const auto [class_name, test_name] = junit_class_and_name(desc.name, desc.kind);
        junit_key.first.assign(class_name);
        junit_key.second.assign(test_name);
        return failures.junit_cases.contains(junit_key);
    };
    std::erase_if(selected, [&](const SelectedEntry& entry) { return !failed_earlier(entry); });
    return selected;
}

std::optional<std::string> rerun_notice(const std::string& path, const EarlierFailures& failures, std::size_t kept) {
    // The number kept decides first: recorded failures that match nothing still need a warning.
    if (kept > 0) return std::nullopt;
    if (failures.empty()) return "warning: ORRIN_TEST_RERUN_FAILED: " + path + " records no failed test; no test runs";
    return "warning: ORRIN_TEST_RERUN_FAILED: none of the failed tests " + path + " records is selected; no test runs";
}

}  // namespace orrin
