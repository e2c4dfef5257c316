#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "runner/execution/capture_guards.h"
#include "runner/execution/run_guard.h"
#include "runner/execution/run_loop.h"
#include "runner/options/command_line.h"
#include "runner/registry.h"
#include "runner/reports/guarded_report_writer.h"
#include "runner/reports/listing.h"
#include "runner/reports/report_factory.h"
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

std::vector<std::string> argument_texts() {
    const std::vector<std::string>& raw = program_arguments();
    std::vector<const char*> argv;
    argv.reserve(raw.size());
    for (const std::string& argument : raw) argv.push_back(argument.c_str());
    return process_arguments(static_cast<int>(argv.size()), argv.data());
}

void run_selected(const RunOptions& options, const std::vector<TestEntry>& registry) {
    if (!options.no_capture) install_capture_guards();
    // A crash, an exit or a hang of a test ends the run with the test named.
    RunGuard guard(hang_timeout_setting(process_environment()));
    auto outcome = run_tests(
        options, registry,
        [&](std::uint64_t concurrency) {
            return guard_report_writer(open_report_writer(options, registry, concurrency, open_console_output()),
                                       options, registry.size());
        },
        [&] { return open_result_log(options); });
    guard.disarm();
    remove_fatal_stop_flush();

    if (!outcome) exit_with_error("io error when running tests: " + outcome.error().describe());
    if (outcome->abandoned_threads) exit_now(outcome->success ? 0 : 101);
    if (!outcome->success) exit_now(101);
}

}  // namespace

void run_test_registry(const std::vector<TestEntry>& registry) {
    ParseOutcome parsed = parse_command_line(argument_texts());
    if (const auto* refused = std::get_if<Refused>(&parsed)) exit_with_error(refused->message);
    if (std::holds_alternative<HelpShown>(parsed)) return;

    const RunOptions& options = std::get<RunOptions>(parsed);
    if (options.list) {
        auto output = open_console_output();
        if (auto listed = list_tests(options, registry, *output); !listed) {
            exit_with_error("io error when listing tests: " + listed.error().describe());
        }
        return;
    }
    run_selected(options, registry);
}

int test_main(int argc, char** argv) {
    return start_program(argc, argv, [] { run_test_registry(registered_tests()); });
}

}  // namespace orrin
