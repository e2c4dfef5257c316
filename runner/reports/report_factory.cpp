#include "runner/reports/report_factory.h"

#include <utility>

#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/terse_report.h"

namespace orrin {
namespace {

ConsoleReportSettings console_settings(const RunOptions& options, const std::vector<TestEntry>& registry,
                                       std::uint64_t concurrency) {
    if (options.list) return {};
    return {
        .use_colour = report_uses_colour(options),
        .padding = NamePadding::for_run(registry, options.run_benchmarks),
        .multithreaded = concurrency >= 2,
        .time_limits = options.time_limits,
    };
}

}  // namespace

std::unique_ptr<ReportWriter> open_report_writer(const RunOptions& options, const std::vector<TestEntry>& registry,
                                                 std::uint64_t concurrency, std::unique_ptr<ConsoleOutput> output) {
    switch (options.format) {
        case ReportFormat::Json: return std::make_unique<JsonReport>(std::move(output));
        case ReportFormat::Junit:
            if (!options.list) return std::make_unique<JunitReport>(std::move(output));
            break;
        case ReportFormat::Terse:
            return std::make_unique<TerseReport>(std::move(output), console_settings(options, registry, concurrency));
        case ReportFormat::Pretty: break;
    }
    return std::make_unique<PrettyReport>(std::move(output), console_settings(options, registry, concurrency));
}

bool report_uses_colour(const RunOptions& options) {
    const bool console = options.format == ReportFormat::Pretty || options.format == ReportFormat::Terse;
    return !options.list && console && decide_colour(options.color, options.no_capture);
}

}  // namespace orrin
