#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "runner/execution/capture_guards.h"
#include "runner/execution/concurrency.h"
#include "runner/execution/run_loop.h"
#include "runner/options/command_line.h"
#include "runner/registry.h"
#include "runner/reports/listing.h"
#include "runner/reports/report_factory.h"
#include "runner/reports/run_log.h"
#include "runner/terminal/console_output.h"
#include "runner/test.h"
#include "runtime/capture.h"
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

void list_selected(const RunOptions& options, const std::vector<TestEntry>& registry) {
    const std::unique_ptr<ReportWriter> writer = open_report_writer(options, registry, 1, open_console_output());
    auto log = open_log(options);
    if (!log) exit_with_error("io error when listing tests: " + log.error().describe());
    if (IoResult listed = list_tests(options, registry, *writer, log->get()); !listed) {
        exit_with_error("io error when listing tests: " + listed.error().describe());
    }
}

void run_selected(const RunOptions& options, const std::vector<TestEntry>& registry) {
    if (!options.no_capture) install_capture_guards();
    // The thread count comes first, so that an invalid ORRIN_TEST_THREADS stops
    // the runner before anything is written.
    const std::uint64_t concurrency = options.test_threads ? *options.test_threads : default_concurrency();
    const std::unique_ptr<ReportWriter> writer =
        open_report_writer(options, registry, concurrency, open_console_output());
    auto log = open_log(options);
    if (!log) exit_with_error("io error when running tests: " + log.error().describe());
    auto outcome = run_tests(options, registry, concurrency, *writer, log->get());
    remove_fatal_stop_flush();

    if (!outcome) exit_with_error("io error when running tests: " + outcome.error().describe());
    if (outcome->abandoned_threads) exit_now(outcome->success ? 0 : 101);
    if (!outcome->success) exit_now(101);
}

}  // namespace

void run_test_registry(const std::vector<TestEntry>& registry) {
    ParseOutcome parsed = parse_command_line(process_arguments(program_arguments()));
    if (const auto* refused = std::get_if<Refused>(&parsed)) exit_with_error(refused->message);
    if (std::holds_alternative<HelpShown>(parsed)) return;

    const RunOptions& options = std::get<RunOptions>(parsed);
    if (options.list) {
        list_selected(options, registry);
        return;
    }
    run_selected(options, registry);
}

int test_main(int argc, char** argv) {
    return start_program(argc, argv, [] { run_test_registry(registered_tests()); });
}

}  // namespace orrin
