#include "checks/death_checks.h"

#include <cstdio>
#include <iostream>

#include "checks/checks_throws.h"
#include "checks/death_check_child.h"
#include "checks/death_check_protocol.h"
#include "checks/death_check_report.h"
#include "runtime/child_process.h"
#include "runtime/debug_text.h"
#include "runtime/os.h"
#include "runtime/program.h"
#include "runtime/stop.h"

namespace orrin {
namespace detail {
namespace {

thread_local DeathCheckScope* current_scope = nullptr;

/// In a death check's child: the number of the death check to run; 0 in any
/// other process. Set before the test's thread starts, read-only afterwards.
std::size_t child_target = 0;

/// Runs the callable in the child; when it does not end the process, says so
/// on standard error and exits with the status the parent recognises.
[[noreturn]] void run_in_child(check_detail::DeathCallable callable) {
    ChildReport report = ChildReport::Returned;
    std::string detail;
    try {
        callable.call(callable.callable);
    } catch (const Stop& stop) {
        // A failed check inside the callable: its report is on standard error already.
        report = ChildReport::Threw;
        detail = "a stop: " + debug_quoted(stop.message());
    } catch (...) {
        report = ChildReport::Threw;
        detail = check_detail::describe_current_exception();
    }
    end_death_check_child(report, detail);
}

/// Starts the test executable again to run the death check numbered `ordinal`.
std::expected<ChildResult, std::error_code> run_in_fresh_process(const DeathCheckScope& scope, std::size_t ordinal) {
    const DeathCheckMarker marker{ordinal, scope.test_name()};
    std::vector<std::string> arguments = program_arguments();
    if (arguments.empty()) arguments.emplace_back("test");
    return run_child_process({own_executable_path(), std::move(arguments),
                              death_check_environment(own_environment(), marker)});
}

}  // namespace

DeathCheckScope::DeathCheckScope(std::string test_name)
    : test_name_(std::move(test_name)), enclosing_(std::exchange(current_scope, this)) {}

DeathCheckScope::~DeathCheckScope() { current_scope = enclosing_; }

DeathCheckScope* current_death_check_scope() { return current_scope; }

void become_death_check_child(std::size_t ordinal) { child_target = ordinal; }

void end_death_check_child(ChildReport report, std::string_view detail) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    static_cast<void>(write_all_fd(standard_error_fd, child_report_line(report, detail)));
    exit_immediately(death_check_child_status);
}

}  // namespace detail

namespace check_detail {

void dies(CheckMode mode, DeathCallable callable, const DeathExpectation& expected,
          const std::source_location& location) {
    detail::DeathCheckScope* scope = detail::current_death_check_scope();
    if (scope == nullptr) {
        fail_check(mode,
                   "assertion `dies` failed\n a death check runs on the thread of a test's body, not on a thread "
                   "the test started",
                   location);
        return;
    }
    const std::size_t ordinal = scope->reach_next();
    if (detail::child_target != 0) {
        // In the child: the checks before the one to run passed in the parent.
        if (ordinal == detail::child_target) detail::run_in_child(callable);
        return;
    }
    auto result = detail::run_in_fresh_process(*scope, ordinal);
    if (!result) {
        fail_check(mode,
                   "assertion `dies` failed\n the test executable could not be started again: " +
                       result.error().message() + " (os error " + std::to_string(result.error().value()) + ")",
                   location);
        return;
    }
    const detail::ReadChild read = detail::read_child(result->end, std::move(result->err));
    if (detail::death_expectation_met(expected, read.end, read.err)) return;
    fail_check(mode, detail::death_check_message(expected, read.end, read.err), location);
}

}  // namespace check_detail

}  // namespace orrin
