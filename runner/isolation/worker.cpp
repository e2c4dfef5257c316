#include "runner/isolation/worker.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runner/abnormal_end/capture_guards.h"
#include "runner/abnormal_end/run_guard.h"
#include "runner/abnormal_end/run_in_progress.h"
#include "runner/execution/completion_queue.h"
#include "runner/execution/launch.h"
#include "runner/execution/outcome.h"
#include "runner/execution/repeats.h"
#include "runner/isolation/death_frame_end.h"
#include "runner/isolation/fork_server.h"
#include "runner/isolation/worker_protocol.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"
#include "runtime/worker_process.h"

namespace orrin {
namespace {

/// The launched tests whose completion has not been sent, by id: the results
/// thread joins each test's thread before it sends the result.
class Launched {
public:
    void add(std::uint64_t id, LaunchedTest launched) {
        {
            std::lock_guard lock(mutex_);
            tests_.emplace(id, std::move(launched));
        }
        added_.notify_all();
    }
    /// Waits until the test's launch has returned (a test can finish before it does).
    LaunchedTest take(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        added_.wait(lock, [&] { return tests_.contains(id); });
        LaunchedTest launched = std::move(tests_.at(id));
        tests_.erase(id);
        return launched;
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::map<std::uint64_t, LaunchedTest> tests_;
};

}  // namespace

void refuse_in_worker(const std::string& message) {
    eprint("error: " + message + "\n");
    exit_immediately(101);
}

TestsByName tests_by_name(const std::vector<TestEntry>& registry) {
    TestsByName by_name;
    for (const TestEntry& entry : registry) by_name.emplace(entry.desc.name, &entry);
    return by_name;
}

std::shared_ptr<const TestToRun> requested_test(const TestsByName& tests, const RunRequest& request) {
    if (const auto found = tests.find(request.name); found != tests.end()) {
        return std::make_shared<const TestToRun>(TestToRun{request.id, *found->second, request.run_as});
    }
    if (const auto attempt = split_attempt_name(request.name)) {
        if (const auto found = tests.find(attempt->first); found != tests.end()) {
            auto test = std::make_shared<TestToRun>(TestToRun{request.id, *found->second, request.run_as});
            test->entry.desc.name = request.name;
            return test;
        }
    }
    refuse_in_worker("the test worker has no test named " + request.name);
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
    if (!options.no_capture) install_capture_guards();
    if (process_per_test) run_fork_server(*fds, options, registry, setup);
    end_runs_with_death_frames(fds->results_fd);
    // The guard and the watchdog of a run in one process; their end is the death
    // frame. Never destroyed: a test that calls exit() finds it armed.
    (void)new RunGuard(setup.hang_timeout);

    const TestsByName by_name = tests_by_name(registry);

    const auto completions = std::make_shared<CompletionQueue>();
    Launched& launched = *new Launched;
    send_frame(fds->results_fd, encode_hello());
    std::thread results([completions, &launched, fd = fds->results_fd] {
        // The completions that arrived together leave in one write: one wakeup
        // of the supervisor's reader for them all, not one per test. Each test
        // stays marked as running until its result has left.
        std::string frames;
        std::vector<LaunchedTest> sent;
        for (;;) {
            std::optional<TestCompletion> completion = completions->wait();
            while (completion) {
                LaunchedTest test = launched.take(completion->id);
                if (test.thread) apply_join_rule(completion->outcome, test.thread->join());
                frames += encode_completion(*completion);
                sent.push_back(std::move(test));
                completion = completions->take_if_any();
            }
            send_frame(fd, frames);
            frames.clear();
            sent.clear();
        }
    });
    results.detach();

    FrameReader requests(fds->requests_fd);
    for (;;) {
        const std::optional<Frame> frame = requests.next();
        if (!frame) {
            // The end of the requests: the supervisor is done with this worker.
            // What a test printed under --no-capture may still be in a buffer.
            std::cout.flush();
            std::fflush(nullptr);
            exit_immediately(0);
        }
        if (frame->header.kind != FrameKind::Run) refuse_in_worker("malformed request to the test worker");
        const std::string& payload = frame->payload;
        const std::optional<RunRequest> request = decode_run_request(payload);
        if (!request) refuse_in_worker("malformed request to the test worker");
        launched.add(request->id,
                     launch_test(options, requested_test(by_name, *request), completions, setup.test_stack_size));
    }
}

}  // namespace orrin
