#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../options/run_options.h"
#include "../records/test_entry.h"
#include "worker_protocol.h"

namespace orrin {

/// The environment variable that makes a process a test worker; its value
/// names the worker's two descriptors (see start_worker_process).
inline constexpr std::string_view worker_marker_name = "ORRIN_INTERNAL_WORKER_PROTOCOL";

/// Begins the marker's value of a fork server (ORRIN_TEST_ISOLATION=process).
inline constexpr std::string_view fork_server_marker_prefix = "process:";

/// What a worker needs besides the options: the same registry as its
/// supervisor, the hang timeout and the test threads' stack size.
struct WorkerSetup {
    std::optional<std::chrono::seconds> hang_timeout;
    std::size_t test_stack_size = 0;
};

/// A worker's own failure (a malformed marker or request, a test it does not
/// know): one "error: " line and status 101, which its supervisor reports.
[[noreturn]] void refuse_in_worker(const std::string& message);

/// The registry by test name, as a worker looks its tests up.
using TestsByName = std::unordered_map<std::string_view, const TestEntry*>;
TestsByName tests_by_name(const std::vector<TestEntry>& registry);

/// The test a request names: the registry's entry, or for an attempt of a
/// repeated test (attempt_name) a copy of its test under the attempt's name,
/// so that a death frame names the attempt. A name it does not know is refused.
std::shared_ptr<const TestToRun> requested_test(const TestsByName& tests, const RunRequest& request);
/// The registry's entry of the test a request names (the entry of its test
/// for an attempt's name); a name it does not know is refused.
const TestEntry& requested_entry(const TestsByName& tests, std::string_view name);
/// The test a request names, made from `entry` (requested_entry).
std::shared_ptr<const TestToRun> test_to_run(const TestEntry& entry, const RunRequest& request);

/// The worker's side of a run: says hello, then runs each list the
/// supervisor sends as a run in one process does (capture, threads, conflicts,
/// retries, the abnormal end), telling each start and result as it happens;
/// as a fork server (ORRIN_TEST_ISOLATION=process) it runs each test it is
/// sent in a process of its own. A crash, an exit or a hang of a test ends the
/// worker after a death frame naming the culprits with their output so far;
/// the end of the requests ends it quietly. Never returns; a malformed marker
/// value ends the process with an error line and 101.
[[noreturn]] void run_worker(std::string_view marker_value, const RunOptions& options,
                             const std::vector<TestEntry>& registry, const WorkerSetup& setup);

}  // namespace orrin
