#include "runner/reports/listing.h"

#include "runner/selection/selection.h"

namespace orrin {

IoResult list_tests(const RunOptions& options, const std::vector<TestEntry>& registry, ReportWriter& writer,
                    RunLog* log) {
    if (auto written = writer.report_discovery_start(); !written) return written;
    ListingCounts counts;
    TestDescriptor scratch;
    for (const SelectedEntry& selected : select_tests(options, registry)) {
        const bool benchmark = is_benchmark(selected.entry->body);
        const std::string_view kind_text = benchmark ? "benchmark" : "test";
        ++(benchmark ? counts.benchmarks : counts.tests);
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
