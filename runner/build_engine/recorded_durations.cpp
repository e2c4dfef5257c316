/*
 * Collects test durations from earlier reports and looks them up for the tests selected now. Each
 * reported test passes through keep_duration, which files it either under its full name or under a
 * JUnit class and test name. recorded_costs then consults both tables and gives one cost per
 * selected test, in the order of the selection.
 */
#include "runner/build_engine/recorded_durations.h"

#include <algorithm>
#include <optional>

#include "runner/reports/junit_report.h"
#include "runner/reports/report_reading.h"

namespace orrin {
namespace {

constexpr std::string_view setting_name = "ORRIN_TEST_DURATIONS";

/// Keeps a measured test's duration. In a JUnit document a benchmark's time
/// is one iteration's, not what its run cost, and a time of exactly 0 is a run
/// that did not measure its tests.
void keep_duration(const ReportedTest& test, RecordedDurations& recorded) {
    // A test without a time gets no entry, so it later counts as unknown and not as free.
    if (!test.time) return;
    if (!test.from_junit) {
        recorded.record_name(test.name, *test.time);
    } else if (!test.class_name.starts_with("benchmark::") && *test.time != Duration{0}) {
        recorded.record_junit_case(test.class_name, test.name, *test.time);
    }
}

}  // namespace

void RecordedDurations::record_name(std::string name, Duration duration) {
    const auto [at, added] = by_name.try_emplace(std::move(name), duration);
    // A test reported more than once keeps its longest time: 2 s, 5 s and 3 s leave 5 s, whatever
    // the order of the reports.
    if (!added) at->second = std::max(at->second, duration);
}

void RecordedDurations::record_junit_case(std::string class_name, std::string test_name, Duration duration) {
    const auto [at, added] = by_junit_case.try_emplace({std::move(class_name), std::move(test_name)}, duration);
    if (!added) at->second = std::max(at->second, duration);
}

std::expected<void, std::string> read_durations_document(std::string_view text, RecordedDurations& recorded) {
    return read_report_document(text, [&](const ReportedTest& test) { keep_duration(test, recorded); });
}

std::expected<RecordedDurations, std::string> read_recorded_durations(const std::string& path) {
    RecordedDurations recorded;
    auto read = read_report_documents(path, setting_name,
                                      [&](const ReportedTest& test) { keep_duration(test, recorded); });
    // On an error the durations gathered so far are dropped; the caller gets no partial table.
    if (!read) return std::unexpected(std::move(read.error()));
    return recorded;
}

std::vector<TestCost> recorded_costs(const RecordedDurations& recorded, std::span<const SelectedEntry> selected) {
    std::vector<TestCost> costs;
    costs.reserve(selected.size());
    // Declared outside the loop so that its strings can reuse their storage from one lookup to the
    // next.
    std::pair<std::string, std::string> junit_key;
    for (const SelectedEntry& entry : selected) {
        const TestDescriptor& desc = entry.entry->desc;
        // nullopt stays in place when neither table knows the test, which keeps "not recorded"
        // apart from a duration of zero.
        TestCost cost{desc.name, std::nullopt};
        if (const auto found = recorded.by_name.find(desc.name); found != recorded.by_name.end()) {
            cost.recorded = found->second;
        }
        if (!recorded.by_junit_case.empty()) {
            // The name is split by the JUnit report's own function, so the key matches what such a
            // report holds for this test.
            const auto [class_name, test_name] = junit_class_and_name(desc.name, desc.kind);
            junit_key.first.assign(class_name);
            junit_key.second.assign(test_name);
            if (const auto found = recorded.by_junit_case.find(junit_key); found != recorded.by_junit_case.end()) {
                // With both kinds of record the larger one counts: 2 s by name and 3 s from JUnit
                // give 3 s. The zero only stands in when there was no record by name.
                cost.recorded = std::max(cost.recorded.value_or(Duration{0}), found->second);
            }
        }
        costs.push_back(cost);
    }
    return costs;
}

}  // namespace orrin
