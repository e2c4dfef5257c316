#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "launch.h"
#include "report_writer.h"
#include "result_log.h"
#include "../options/run_options.h"
#include "../../runtime/io_error.h"
#include "../../runtime/test_entry.h"

namespace orrin {

/// Opens the report writer for the run, told the number of test threads.
using WriterFactory = std::function<std::unique_ptr<ReportWriter>(std::uint64_t concurrency)>;
/// Opens the log file; null when no log file was asked for. A failure to open
/// it is an output error.
using LogFactory = std::function<std::expected<std::unique_ptr<ResultLog>, IoError>()>;

struct RunParameters {
    /// How long a test runs, in concurrent mode, before its long-running notice.
    Duration long_running_after = std::chrono::seconds(60);
    LaunchHooks launch;
};

struct RunOutcome {
    /// The run-finish flag: true exactly when no test failed.
    bool success = false;
    /// A fail-fast stop left test threads running. They hold no reference to
    /// the runner's memory, but the process must end without running static
    /// destructors under them: flush the output, then exit at once.
    bool abandoned_threads = false;
};

/// Runs the selected tests of `registry` and reports them through the writer
/// that `open_writer` returns. The first output error of the writer or the log
/// ends the run at once and is returned (no run-finish notification); test
/// threads still running then are left running, and the process must end at
/// once. A malformed ORRIN_TEST_THREADS or a test thread that cannot be started
/// stops the runner.
std::expected<RunOutcome, IoError> run_tests(const RunOptions& options, const std::vector<TestEntry>& registry,
                                             const WriterFactory& open_writer, const LogFactory& open_log,
                                             const RunParameters& parameters = {});

}  // namespace orrin
