#pragma once

#include <vector>

#include "../options/run_options.h"
#include "../records/test_entry.h"
#include "../../runtime/worker_process.h"
#include "worker.h"

namespace orrin {

/// The worker of ORRIN_TEST_ISOLATION=process: a single-threaded process (no
/// test has run in it, no thread started) that forks one child per request.
/// The child runs its one test as a run in one process does, on a thread of
/// its own, and hands its completion, or the death frame of its abnormal end,
/// back through a pipe of its own; the server forwards each whole, or an
/// "ended" frame with the child's exit status when the child left none. The
/// end of the requests ends the server and its children. Never returns.
[[noreturn]] void run_fork_server(const WorkerDescriptors& fds, const RunOptions& options,
                                  const std::vector<TestEntry>& registry, const WorkerSetup& setup);

}  // namespace orrin
