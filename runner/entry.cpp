#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "runner/build_engine/duration_shards.h"
#include "runner/build_engine/engine_run.h"
#include "runner/abnormal_end/capture_guards.h"
#include "runner/execution/concurrency.h"
#include "runner/abnormal_end/run_guard.h"
#include "runner/execution/run_loop.h"
#include "runner/options/command_line.h"
#include "runtime/environment.h"
#include "runner/registry.h"
#include "runner/abnormal_end/guarded_report_writer.h"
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
    std::_Exit(101);
}

[[noreturn]] void exit_now(int status) {
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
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

void list_selected(const RunOptions& options, const std::vector<TestEntry>& registry) {
    const std::unique_ptr<ReportWriter> writer = open_report_writer(options, registry, 1, report_output(options));
    auto log = open_log(options);
    if (!log) exit_with_error("io error when listing tests: " + log.error().describe());
    if (IoResult listed = list_tests(options, registry, *writer, log->get()); !listed) {
        exit_with_error("io error when listing tests: " + listed.error().describe());
    }
}

void run_selected(const RunOptions& options, const std::vector<TestEntry>& registry, const EngineSettings& engine) {
    if (auto begun = begin_engine_run(engine); !begun) exit_with_error(begun.error());
    if (!options.no_capture) install_capture_guards();
    // The thread count comes first, so that an invalid ORRIN_TEST_THREADS stops
    // the runner before anything is written; so does an invalid hang timeout.
    const std::uint64_t concurrency = options.test_threads ? *options.test_threads : default_concurrency();
    const std::optional<std::chrono::seconds> hang_timeout = hang_timeout_setting(process_environment());
    const std::unique_ptr<ReportWriter> writer = guard_report_writer(
        with_engine_outputs(open_report_writer(options, registry, concurrency, report_output(options)), engine),
        options, registry.size());
    auto log = open_log(options);
    if (!log) exit_with_error("io error when running tests: " + log.error().describe());
    // A crash, an exit or a hang of a test ends the run with the test named.
    RunGuard guard(hang_timeout);
    auto outcome = run_tests(options, registry, concurrency, *writer, log->get());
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
    ParseOutcome parsed = parse_command_line(process_arguments(program_arguments()));
    if (const auto* refused = std::get_if<Refused>(&parsed)) exit_with_error(refused->message);
    if (std::holds_alternative<HelpShown>(parsed)) return;

    // A build engine's variables, read once: the shard, its filter and the files it reads.
    const auto engine = parse_engine_settings(read_engine_variables(
        [environment = process_environment()](std::string_view name) { return read_setting(environment, name); }));
    if (!engine) exit_with_error(engine.error());
    auto balanced = with_recorded_durations(with_engine_settings(std::get<RunOptions>(parsed), *engine), *engine,
                                            registry, process_environment());
    if (!balanced) exit_with_error(balanced.error());
    const RunOptions& options = *balanced;
    if (options.list) {
        list_selected(options, registry);
        return;
    }
    run_selected(options, registry, *engine);
}

int test_main(int argc, char** argv) {
    return start_program(argc, argv, [] { run_test_registry(registered_tests()); });
}

}  // namespace orrin
