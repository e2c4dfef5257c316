/*
 * Passes over the selection once, sending each entry to the report writer and then to the optional
 * run log, and tallies the counts for the closing call.
 */
#include "runner/reports/listing.h"

namespace orrin {

IoResult list_tests(std::span<const SelectedEntry> selected_entries, ReportWriter& writer, RunLog* log) {
    if (auto written = writer.report_discovery_start(); !written) return written;
    ListingCounts counts;
    TestDescriptor scratch;
    for (const SelectedEntry& selected : selected_entries) {
        const bool benchmark = is_benchmark(selected.entry->body);
        const std::string_view kind_text = benchmark ? "benchmark" : "test";
        ++(benchmark ? counts.benchmarks : counts.tests);
        // Ignored entries count on top of their kind: one benchmark, one test and one ignored test
        // give 2 tests, 1 benchmark, 1 ignored.
        if (selected.ignore) ++counts.ignored;
        const TestDescriptor& desc = selected_descriptor(selected, scratch);
        if (auto written = writer.report_test_discovered(desc, kind_text); !written) return written;
        if (log != nullptr) {
            if (auto logged = log->log_listed(kind_text, desc.name); !logged) return logged;
        }
    }
    return writer.report_discovery_finish(counts);
}

}  // namespace orrin
