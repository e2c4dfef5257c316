#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "runner/build_engine/duration_shards.h"
#include "runner/build_engine/engine_filter.h"
#include "runner/build_engine/engine_run.h"
#include "runner/build_engine/rerun_failed.h"
#include "runner/abnormal_end/capture_guards.h"
#include "runner/death_check_child.h"
#include "runner/execution/concurrency.h"
#include "runner/abnormal_end/run_guard.h"
#include "runner/execution/run_loop.h"
#include "runner/execution/repeats.h"
#include "runner/execution/retries.h"
#include "runner/isolation/isolation_mode.h"
#include "runner/isolation/supervisor.h"
#include "runner/isolation/worker.h"
#include "runner/options/command_line.h"
#include "runner/options/settings.h"
#include "runner/selection/selection.h"
#include "runner/selection/tags.h"
#include "runtime/environment.h"
#include "runner/registry.h"
#include "runner/registry_checks.h"
#include "runner/abnormal_end/guarded_report_writer.h"
#include "runner/abnormal_end/progress_noting_output.h"
#include "runner/reports/listing.h"
#include "runner/reports/report_factory.h"
#include "runner/reports/run_log.h"
#include "runner/terminal/console_output.h"
#include "runner/test.h"
#include "runtime/capture.h"
#include "runtime/os.h"
#include "runtime/program.h"

namespace orrin {
namespace {

/// Every runner failure ends here: one "error: " line on standard error and
/// exit status 101. Test threads may still be running (after an output error
/// or a fail-fast stop), so static destructors must not run under them.
[[noreturn]] void exit_with_error(const std::string& message) {
    std::cout.flush();
    eprint("error: " + message + "\n");
    std::fflush(nullptr);
    exit_immediately(101);
}

[[noreturn]] void exit_now(int status) {
    std::cout.flush();
    std::fflush(nullptr);
    exit_immediately(status);
}

/// The log file named by --logfile, created or emptied; null without one.
std::expected<std::unique_ptr<RunLog>, IoError> open_log(const RunOptions& options) {
    if (!options.logfile) return nullptr;
    return open_run_log(*options.logfile);
}

/// Standard output for the report. Reading the terminal's description is most
/// of the start-up of a run whose output is not a terminal; only colour needs it.
std::unique_ptr<ConsoleOutput> report_output(const RunOptions& options) {
    return report_uses_colour(options) ? open_console_output() : open_plain_console_output();
}

/// The build engine's settings, checked: malformed shard variables end the runner.
EngineSettings checked_engine_settings(const RunnerSettings& settings) {
    std::expected<EngineSettings, std::string> engine = parse_engine_settings(settings.engine);
    if (!engine) exit_with_error(engine.error());
    return std::move(*engine);
}

/// The shard planned from an earlier run's durations, when there are some;
/// a document that cannot be read ends the runner.
RunOptions balanced_by_durations(RunOptions options, const EngineSettings& engine,
                                 const std::vector<TestEntry>& registry, const RunnerSettings& settings) {
    auto balanced = with_recorded_durations(std::move(options), engine, registry, settings.test_threads);
    if (!balanced) exit_with_error(balanced.error());
    return std::move(*balanced);
}

/// The options with the tag selection of ORRIN_TEST_TAGS; a malformed value,
/// or a declared tag it could not name, ends the runner.
RunOptions with_tag_selection(RunOptions options, const RunnerSettings& settings,
                              const std::vector<TestEntry>& registry) {
    if (std::optional<std::string> malformed = find_malformed_tag(registry)) exit_with_error(*malformed);
    auto tags = parse_tag_selection(settings.test_tags);
    if (!tags) exit_with_error(tags.error());
    options.tags = std::move(*tags);
    return options;
}

/// The registry entries the options select, made once for the listing or the run.
struct Selection {
    std::vector<SelectedEntry> entries;
    /// The registry entries the selection left out.
    std::uint64_t filtered_out = 0;
};

/// The entries the engine's test filter selects, copied, when it applies;
/// a filter that selects none ends the runner.
std::optional<std::vector<TestEntry>> narrowed_by_engine(const RunOptions& options, const EngineSettings& engine,
                                                         const std::vector<TestEntry>& registry) {
    if (!engine_filter_applies(options, engine)) return std::nullopt;
    auto selected = entries_selected_by_engine(*engine.test_filter, registry);
    if (!selected) exit_with_error(selected.error());
    return std::move(*selected);
}

/// `registry_size` counts every registered entry, also those the engine's filter left out.
Selection select(const RunOptions& options, const std::vector<TestEntry>& registry, std::size_t registry_size) {
    std::vector<SelectedEntry> entries = select_tests(options, registry);
    const std::uint64_t filtered_out = registry_size - entries.size();
    return {std::move(entries), filtered_out};
}

/// With ORRIN_TEST_RERUN_FAILED, only the selected tests that failed in the
/// earlier run it names; a document that cannot be read ends the runner.
Selection only_rerun_failures(Selection selection, const RunnerSettings& settings) {
    if (!settings.rerun_failed) return selection;
    const std::string& path = *settings.rerun_failed;
    auto failures = read_earlier_failures(path);
    if (!failures) exit_with_error(failures.error());
    const std::size_t before = selection.entries.size();
    selection.entries = only_earlier_failures(std::move(selection.entries), *failures);
    selection.filtered_out += before - selection.entries.size();
    if (auto notice = rerun_notice(path, *failures, selection.entries.size())) eprint(*notice + "\n");
    return selection;
}

/// Where a listing or a run reports: the writer, and the log file (null without --logfile).
struct Reports {
    std::unique_ptr<ReportWriter> writer;
    std::unique_ptr<RunLog> log;
};

Reports open_listing_reports(const RunOptions& options, const std::vector<TestEntry>& registry) {
    std::unique_ptr<ReportWriter> writer = open_report_writer(options, registry, 1, report_output(options));
    auto log = open_log(options);
    if (!log) exit_with_error("io error when listing tests: " + log.error().describe());
    return {std::move(writer), std::move(*log)};
}

void list(const Selection& selection, const Reports& reports) {
    if (IoResult listed = list_tests(selection.entries, *reports.writer, reports.log.get()); !listed) {
        exit_with_error("io error when listing tests: " + listed.error().describe());
    }
}

/// A worker's hang timeout and stack size, as its supervisor checked them.
WorkerSetup worker_setup(const RunnerSettings& settings) {
    auto hang_timeout = hang_timeout_setting(settings.hang_timeout);
    if (!hang_timeout) exit_with_error(hang_timeout.error());
    return {*hang_timeout, stack_size_from_setting(settings.min_stack)};
}

/// What a run decides before its first report.
struct RunStart {
    std::uint64_t concurrency = 1;
    std::optional<std::chrono::seconds> hang_timeout;
    std::size_t test_stack_size = default_test_stack_size;
    IsolationMode isolation = IsolationMode::Thread;
    std::optional<std::uint32_t> retries;
    std::optional<RepeatSetting> repeat;
};

RunStart begin_run(const RunOptions& options, const RunnerSettings& settings, const EngineSettings& engine) {
    if (auto begun = begin_engine_run(engine); !begun) exit_with_error(begun.error());
    if (!options.no_capture) install_capture_guards();
    // The thread count comes first, so that an invalid ORRIN_TEST_THREADS stops
    // the runner before anything is written; so does an invalid hang timeout.
    RunStart start;
    start.concurrency = options.test_threads ? *options.test_threads : default_concurrency(settings.test_threads);
    auto hang_timeout = hang_timeout_setting(settings.hang_timeout);
    if (!hang_timeout) exit_with_error(hang_timeout.error());
    start.hang_timeout = *hang_timeout;
    start.test_stack_size = stack_size_from_setting(settings.min_stack);
    auto isolation = isolation_mode_setting(settings.isolation);
    if (!isolation) exit_with_error(isolation.error());
    start.isolation = *isolation;
    auto retries = retries_setting(settings.retries);
    if (!retries) exit_with_error(retries.error());
    start.retries = *retries;
    auto repeat = repeat_setting(settings.repeat);
    if (!repeat) exit_with_error(repeat.error());
    start.repeat = *repeat;
    return start;
}

Reports open_run_reports(const RunOptions& options, const std::vector<TestEntry>& registry,
                         const Selection& selection, const RunStart& start, const EngineSettings& engine) {
    std::unique_ptr<ReportWriter> writer = guard_report_writer(
        with_engine_outputs(
            open_report_writer(options, registry, start.concurrency, noting_progress(report_output(options))), engine),
        selection.filtered_out);
    auto log = open_log(options);
    if (!log) exit_with_error("io error when running tests: " + log.error().describe());
    return {std::move(writer), std::move(*log)};
}

/// The supervisor of the run's worker processes, started before the first
/// report; null when the tests run in this process.
std::unique_ptr<Supervisor> start_supervisor(const RunStart& start) {
    if (start.isolation == IsolationMode::Thread) return nullptr;
    auto supervisor = std::make_unique<Supervisor>(Supervisor::Settings{
        program_arguments(), start.hang_timeout, start.isolation == IsolationMode::Process});
    if (std::optional<std::string> failed = supervisor->start()) exit_with_error(*failed);
    return supervisor;
}

void run(const RunOptions& options, const Selection& selection, const RunStart& start, const Reports& reports,
         const EngineSettings& engine, Supervisor* supervisor) {
    // A crash, an exit or a hang of a test ends the run with the test named;
    // with workers, it ends the worker, whose supervisor goes on.
    RunGuard guard(supervisor != nullptr ? std::nullopt : start.hang_timeout);
    RunParameters parameters;
    parameters.test_stack_size = start.test_stack_size;
    parameters.retries = start.retries;
    parameters.repeat = start.repeat;
    if (supervisor != nullptr && start.isolation == IsolationMode::Restart) parameters.remote = supervisor;
    if (supervisor != nullptr && start.isolation == IsolationMode::Process) {
        parameters.launcher = [supervisor](const RunOptions& run_options, std::shared_ptr<const TestToRun> test,
                                           const std::shared_ptr<CompletionQueue>& completions) {
            return supervisor->launch(run_options, std::move(test), completions);
        };
    }
    auto outcome = run_tests(options, selection.entries, selection.filtered_out, start.concurrency, *reports.writer,
                             reports.log.get(), parameters);
    if (supervisor != nullptr) supervisor->stop();
    guard.disarm();
    remove_fatal_stop_flush();

    if (!outcome) exit_with_error("io error when running tests: " + outcome.error().describe());
    if (auto ended = end_engine_run(engine); !ended) exit_with_error(ended.error());
    if (outcome->abandoned_threads) exit_now(outcome->success ? 0 : 101);
    if (!outcome->success) exit_now(101);
}

}  // namespace

void run_test_registry(const std::vector<TestEntry>& registry) {
    // A reader that goes away (`| head`) is an output error like any other.
    ignore_broken_pipe_signal();
    // A registry that cannot run is a broken executable: refused even before --help.
    if (auto refusal = registry_refusal(registry)) exit_with_error(*refusal);
    // A process started by a death check runs that check and ends; the
    // command line and the settings are its parent's business.
    run_death_check_child_if_marked(registry);
    // Read before the command line, which consults some of them.
    const RunnerSettings settings = read_runner_settings(process_environment());
    ParseOutcome parsed = parse_command_line(process_arguments(program_arguments()), settings);
    if (const auto* refused = std::get_if<Refused>(&parsed)) exit_with_error(refused->message);
    if (std::holds_alternative<HelpShown>(parsed)) return;
    const EngineSettings engine = checked_engine_settings(settings);
    const RunOptions with_engine =
        with_tag_selection(with_engine_settings(std::get<RunOptions>(parsed), engine), settings, registry);
    // A worker started by a supervisor runs the tests it is sent, and reports nothing itself.
    if (settings.worker_protocol) run_worker(*settings.worker_protocol, with_engine, registry, worker_setup(settings));
    const std::optional<std::vector<TestEntry>> narrowed = narrowed_by_engine(with_engine, engine, registry);
    const std::vector<TestEntry>& tests = narrowed ? *narrowed : registry;
    const RunOptions options = balanced_by_durations(with_engine, engine, tests, settings);
    const Selection selection = only_rerun_failures(select(options, tests, registry.size()), settings);
    if (options.list) {
        const Reports reports = open_listing_reports(options, registry);
        list(selection, reports);
        return;
    }
    const RunStart start = begin_run(options, settings, engine);
    const std::unique_ptr<Supervisor> supervisor = start_supervisor(start);
    const Reports reports = open_run_reports(options, registry, selection, start, engine);
    run(options, selection, start, reports, engine, supervisor.get());
}

int test_main(int argc, char** argv) {
    return start_program(argc, argv, [] { run_test_registry(registered_tests()); });
}

}  // namespace orrin
