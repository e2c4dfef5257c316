#include "runner/isolation/worker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runner/abnormal_end/capture_guards.h"
#include "runner/abnormal_end/run_guard.h"
#include "runner/abnormal_end/run_in_progress.h"
#include "runner/execution/completion_queue.h"
#include "runner/execution/conflicts.h"
#include "runner/execution/launch.h"
#include "runner/execution/outcome.h"
#include "runner/execution/repeats.h"
#include "runner/execution/retries.h"
#include "runner/isolation/death_frame_end.h"
#include "runner/isolation/fork_server.h"
#include "runner/isolation/worker_protocol.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"
#include "runtime/worker_process.h"

namespace orrin {
namespace {

/// Frames wait for the next start or a moment without results, or this many bytes.
constexpr std::size_t frames_kept_at_most = 64 * 1024;
/// What any pipe holds (a pipe made larger may hold more).
constexpr std::size_t pipe_room_at_least = 64 * 1024;

/// Runs a list as a run in one process does: up to its concurrency at once,
/// conflicting tests apart, a failed attempt again while retries are left,
/// nothing new after a failure when the list says so. Each start and each
/// finished attempt is told to the supervisor: the results that came together
/// leave in one write with the starts they made room for.
void run_list(const RunList& list, const TestsByName& by_name, const RunOptions& options, const WorkerSetup& setup,
              const WorkerDescriptors& fds) {
    const int results_fd = fds.results_fd;
    // Each test's copy is made when it starts and dropped when it is done: a
    // large list costs no copy of the registry up front.
    std::vector<const TestEntry*> entries;
    std::vector<TestClaims> claims;
    entries.reserve(list.tests.size());
    claims.reserve(list.tests.size());
    for (const RunRequest& request : list.tests) {
        entries.push_back(&requested_entry(by_name, request.name));
        claims.push_back(claims_of(entries.back()->desc, request.run_as != RunAs::Ignored));
    }
    ConflictScheduler scheduler(std::move(claims));
    struct Running {
        std::size_t index;
        std::uint32_t attempt;
        std::shared_ptr<const TestToRun> test;
        LaunchedTest launched;
    };
    std::vector<Running> running;
    running.reserve(std::min<std::uint64_t>(list.concurrency, entries.size()));
    const auto completions = std::make_shared<CompletionQueue>();
    std::string frames;
    // A finished test stays marked as running until its result has left: a
    // death meanwhile names it beside the culprit instead of forgetting it.
    std::vector<LaunchedTest> told;
    const auto send = [&] {
        if (frames.empty()) return;
        // The supervisor looks for results now and then: a write that may
        // fill the pipe (output kept by tests) wakes it, not to wait for its look.
        if (frames.size() >= pipe_room_at_least) ring_doorbell(fds.doorbell_fd);
        send_frame(results_fd, frames);
        frames.clear();
        told.clear();
    };
    // A test begins only once the supervisor can read all that came before,
    // its own start included: a request to stop from outside, which ends this
    // worker, then finds in the pipe everything the test may have been seen
    // doing (a line it printed is never ahead of its start in the report).
    const auto launch = [&](Running& test) {
        frames += encode_started(test.test->id);
        send();
        test.launched = launch_test(options, test.test, completions, setup.test_stack_size);
    };

    bool stopped = false;
    for (;;) {
        while (!stopped && running.size() < list.concurrency) {
            const std::optional<std::size_t> next = scheduler.start_next();
            if (!next) break;
            const RunRequest& request = list.tests[*next];
            running.push_back({*next, request.attempt, test_to_run(*entries[*next], request), {}});
            launch(running.back());
        }
        if (running.empty()) break;
        std::optional<TestCompletion> completion = completions->take_if_any();
        if (!completion) {
            send();
            completion = completions->wait();
        }
        const auto found = std::find_if(running.begin(), running.end(),
                                        [&](const Running& test) { return test.test->id == completion->id; });
        if (found == running.end()) refuse_in_worker("a completion for a test that does not run in the worker");
        if (found->launched.thread) apply_join_rule(completion->outcome, found->launched.thread->join());
        const bool last =
            is_last_attempt(completion->outcome, found->attempt, retries_of(completion->desc, list.retries));
        const bool failed = is_failure(completion->outcome);
        frames += encode_completion(*completion);
        told.push_back(std::move(found->launched));
        if (frames.size() > frames_kept_at_most) send();
        if (!last) {
            ++found->attempt;
            launch(*found);
            continue;
        }
        scheduler.finish(found->index);
        running.erase(found);
        if (failed && list.stop_after_failure) stopped = true;
    }
    frames += encode_list_done();
    send();
    // The supervisor looks for results now and then; the end of a list, which
    // the run or the next list waits for, is worth waking it.
    ring_doorbell(fds.doorbell_fd);
}

/// What a test printed under --no-capture may still be in a buffer.
[[noreturn]] void end_quietly() {
    std::cout.flush();
    std::fflush(nullptr);
    exit_immediately(0);
}

}  // namespace

void refuse_in_worker(const std::string& message) {
    eprint("error: " + message + "\n");
    exit_immediately(101);
}

TestsByName tests_by_name(const std::vector<TestEntry>& registry) {
    TestsByName by_name;
    by_name.reserve(registry.size());
    for (const TestEntry& entry : registry) by_name.emplace(entry.desc.name, &entry);
    return by_name;
}

const TestEntry& requested_entry(const TestsByName& tests, std::string_view name) {
    if (const auto found = tests.find(name); found != tests.end()) return *found->second;
    if (const auto attempt = split_attempt_name(name)) {
        if (const auto found = tests.find(attempt->first); found != tests.end()) return *found->second;
    }
    refuse_in_worker("the test worker has no test named " + std::string(name));
}

std::shared_ptr<const TestToRun> test_to_run(const TestEntry& entry, const RunRequest& request) {
    auto test = std::make_shared<TestToRun>(TestToRun{request.id, entry, request.run_as});
    if (entry.desc.name != request.name) test->entry.desc.name = request.name;
    return test;
}

std::shared_ptr<const TestToRun> requested_test(const TestsByName& tests, const RunRequest& request) {
    return test_to_run(requested_entry(tests, request.name), request);
}

void run_worker(std::string_view marker_value, const RunOptions& options, const std::vector<TestEntry>& registry,
                const WorkerSetup& setup) {
    const bool process_per_test = marker_value.starts_with(fork_server_marker_prefix);
    if (process_per_test) marker_value.remove_prefix(fork_server_marker_prefix.size());
    const std::optional<WorkerDescriptors> fds = worker_descriptors(marker_value);
    if (!fds) refuse_in_worker("the test worker's protocol descriptors are malformed");
    end_with_parent_process();
    keep_from_child_processes(fds->requests_fd);
    keep_from_child_processes(fds->results_fd);
    keep_from_child_processes(fds->doorbell_fd);
    if (!options.no_capture) install_capture_guards();
    if (process_per_test) run_fork_server(*fds, options, registry, setup);
    end_runs_with_death_frames(fds->results_fd);
    // The guard and the watchdog of a run in one process; their end is the death
    // frame. Never destroyed: a test that calls exit() finds it armed.
    (void)new RunGuard(setup.hang_timeout);

    const TestsByName by_name = tests_by_name(registry);
    send_frame(fds->results_fd, encode_hello());
    FrameReader requests(fds->requests_fd);
    for (;;) {
        const std::optional<Frame> frame = requests.next();
        // The end of the requests: the supervisor is done with this worker.
        if (!frame) end_quietly();
        std::optional<RunList> list;
        if (frame->header.kind == FrameKind::List) list = decode_run_list(frame->payload);
        if (!list) refuse_in_worker("malformed request to the test worker");
        run_list(*list, by_name, options, setup, *fds);
        // The supervisor reports the last results meanwhile.
        if (list->last) end_quietly();
    }
}

}  // namespace orrin
