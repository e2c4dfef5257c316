#include "runner/reports/report_factory.h"

#include <utility>

#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "runner/reports/pretty_report.h"
#include "runner/reports/run_log.h"
#include "runner/reports/terse_report.h"

namespace orrin {

std::unique_ptr<ReportWriter> open_report_writer(const RunOptions& options, const std::vector<TestEntry>& registry,
                                                 std::uint64_t concurrency, std::unique_ptr<ConsoleOutput> output) {
    switch (options.format) {
        case ReportFormat::Json: return std::make_unique<JsonReport>(std::move(output));
        case ReportFormat::Junit: return std::make_unique<JunitReport>(std::move(output));
        case ReportFormat::Pretty:
        case ReportFormat::Terse: break;
    }
    ConsoleReportSettings settings{
        .use_colour = decide_colour(options.color, options.no_capture),
        .padding = NamePadding::for_run(registry, options.run_benchmarks),
        .multithreaded = concurrency >= 2,
        .time_limits = options.time_limits,
    };
    if (options.format == ReportFormat::Terse) {
        return std::make_unique<TerseReport>(std::move(output), std::move(settings));
    }
    return std::make_unique<PrettyReport>(std::move(output), std::move(settings));
}

bool report_uses_colour(const RunOptions& options) {
    const bool console = options.format == ReportFormat::Pretty || options.format == ReportFormat::Terse;
    return console && decide_colour(options.color, options.no_capture);
}

std::expected<std::unique_ptr<ResultLog>, IoError> open_result_log(const RunOptions& options) {
    if (!options.logfile) return std::unique_ptr<ResultLog>();
    auto log = open_run_log(*options.logfile);
    if (!log) return std::unexpected(log.error());
    return std::unique_ptr<ResultLog>(std::move(*log));
}

}  // namespace orrin
