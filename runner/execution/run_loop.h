#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "launch.h"
#include "remote_run.h"
#include "repeats.h"
#include "../records/report_writer.h"
#include "../records/result_log.h"
#include "../options/run_options.h"
#include "../../runtime/io_error.h"
#include "../selection/selection.h"

namespace orrin {

struct RunParameters {
    /// How long a test runs, in concurrent mode, before its long-running notice.
    Duration long_running_after = std::chrono::seconds(60);
    /// The stack of each test thread (stack_size_from_setting).
    std::size_t test_stack_size = default_test_stack_size;
    LaunchHooks launch;
    /// Starts a test instead of launch_test (which it is without one): the
    /// seam of runs whose tests execute in another process. It pushes exactly
    /// one completion per test to the queue, as launch_test does.
    std::function<LaunchedTest(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                               const std::shared_ptr<CompletionQueue>& completions)>
        launcher;
    /// Runs the tests in another process instead (without one, here or
    /// through the launcher): the loop hands it the run's lists and reports
    /// what it is told, in the order it happened there.
    RemoteRun* remote = nullptr;
    /// ORRIN_TEST_RETRIES (retries_setting): none is retries off, unless a
    /// test asks for its own (orrin::retries).
    std::optional<std::uint32_t> retries;
    /// ORRIN_TEST_REPEAT (repeat_setting): none is one run of each test.
    std::optional<RepeatSetting> repeat;
};

struct RunOutcome {
    /// The run-finish flag: true exactly when no test failed.
    bool success = false;
    /// A fail-fast stop left test threads running. They hold no reference to
    /// the runner's memory, but the process must end without running static
    /// destructors under them: flush the output, then exit at once.
    bool abandoned_threads = false;
};

/// Runs the `selected` entries (select_tests), `concurrency` at a time
/// (serially when 1), and reports them through `writer` and `log` (null: no
/// log file); the run's summary counts `filtered_out` entries left out by
/// selection.
/// The first output error of the writer or the log ends the run at once and is
/// returned (no run-finish notification); test threads still running then are
/// left running, and the process must end at once. A test thread that cannot
/// be started stops the runner.
std::expected<RunOutcome, IoError> run_tests(const RunOptions& options, std::span<const SelectedEntry> selected,
                                             std::uint64_t filtered_out, std::uint64_t concurrency,
                                             ReportWriter& writer, ResultLog* log,
                                             const RunParameters& parameters = {});

}  // namespace orrin
