#include "runner/reports/listing.h"

#include "runner/selection/selection.h"

namespace orrin {

IoResult list_tests(const RunOptions& options, const std::vector<TestEntry>& registry, ReportWriter& writer,
                    RunLog* log) {
    if (auto written = writer.report_discovery_start(); !written) return written;
    ListingCounts counts;
    for (const TestEntry& entry : select_tests(options, registry)) {
        const bool benchmark = is_benchmark(entry.body);
        const std::string_view kind_text = benchmark ? "benchmark" : "test";
        ++(benchmark ? counts.benchmarks : counts.tests);
        if (entry.desc.ignore) ++counts.ignored;
        if (auto written = writer.report_test_discovered(entry.desc, kind_text); !written) return written;
        if (log != nullptr) {
            if (auto logged = log->log_listed(kind_text, entry.desc.name); !logged) return logged;
        }
    }
    return writer.report_discovery_finish(counts);
}

}  // namespace orrin
