#include "runner/isolation/worker.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "runner/abnormal_end/capture_guards.h"
#include "runner/abnormal_end/run_guard.h"
#include "runner/abnormal_end/run_in_progress.h"
#include "runner/execution/completion_queue.h"
#include "runner/execution/launch.h"
#include "runner/execution/outcome.h"
#include "runner/isolation/worker_protocol.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"
#include "runtime/worker_process.h"

namespace orrin {
namespace {

/// Frames written by the results thread, against the death frame of an
/// ending run: the two never interleave, and no frame follows a death.
std::atomic<bool> frame_in_flight{false};
std::atomic<bool> dying{false};

/// The end of a worker's run: a death frame instead of a report's end.
class DeathFrameEnd final : public ReportEnd {
public:
    explicit DeathFrameEnd(int fd) : fd_(fd) {}
    void write_end(const RunEnd& end) const override {
        dying.store(true, std::memory_order_seq_cst);
        // A frame cut in the middle would hide the death's cause: wait for it (bounded).
        for (int i = 0; i < 2000 && frame_in_flight.load(std::memory_order_seq_cst); ++i) sleep_nanoseconds(1'000'000);
        write_death_frame(fd_, end);
    }

private:
    int fd_;
};

[[noreturn]] void wait_forever() {
    for (;;) sleep_nanoseconds(1'000'000'000);
}

void send_frame(int fd, const std::string& frame) {
    frame_in_flight.store(true, std::memory_order_seq_cst);
    if (dying.load(std::memory_order_seq_cst)) {
        frame_in_flight.store(false, std::memory_order_seq_cst);
        wait_forever();
    }
    const IoResult written = write_all_fd(fd, frame);
    frame_in_flight.store(false, std::memory_order_seq_cst);
    // The supervisor is gone: nobody wants the results any more.
    if (!written) std::_Exit(101);
}

[[noreturn]] void refuse(const std::string& message) {
    eprint("error: " + message + "\n");
    std::_Exit(101);
}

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

void run_worker(std::string_view marker_value, const RunOptions& options, const std::vector<TestEntry>& registry,
                const WorkerSetup& setup) {
    const std::optional<WorkerDescriptors> fds = worker_descriptors(marker_value);
    if (!fds) refuse("the test worker's protocol descriptors are malformed");
    end_with_parent_process();
    keep_from_child_processes(fds->requests_fd);
    keep_from_child_processes(fds->results_fd);
    if (!options.no_capture) install_capture_guards();
    // Never destroyed: a test that calls exit() must find the guard still
    // armed and the frame's end in place when the exit hooks run.
    set_block_on_standard_error(false);
    set_report_end(new DeathFrameEnd(fds->results_fd), 0);
    // The guard and the watchdog of a run in one process; their end is the death frame.
    (void)new RunGuard(setup.hang_timeout);

    std::unordered_map<std::string_view, const TestEntry*> by_name;
    for (const TestEntry& entry : registry) by_name.emplace(entry.desc.name, &entry);

    const auto completions = std::make_shared<CompletionQueue>();
    Launched& launched = *new Launched;
    send_frame(fds->results_fd, encode_hello());
    std::thread results([completions, &launched, fd = fds->results_fd] {
        for (;;) {
            TestCompletion completion = completions->wait();
            LaunchedTest test = launched.take(completion.id);
            if (test.thread) apply_join_rule(completion.outcome, test.thread->join());
            test.watch.reset();
            send_frame(fd, encode_completion(completion));
        }
    });
    results.detach();

    for (;;) {
        char header_bytes[frame_header_size];
        // The end of the requests: the supervisor is done with this worker.
        if (!read_exactly(fds->requests_fd, header_bytes, sizeof header_bytes)) std::_Exit(0);
        const FrameHeader header = decode_frame_header(header_bytes);
        if (header.kind != FrameKind::Run || header.length >= longest_frame) refuse("malformed request to the test worker");
        std::string payload(header.length, '\0');
        if (!read_exactly(fds->requests_fd, payload.data(), payload.size())) std::_Exit(0);
        const std::optional<RunRequest> request = decode_run_request(payload);
        if (!request) refuse("malformed request to the test worker");
        const auto found = by_name.find(request->name);
        if (found == by_name.end()) refuse("the test worker has no test named " + request->name);
        auto test = std::make_shared<const TestToRun>(TestToRun{request->id, *found->second, request->run_as});
        launched.add(request->id, launch_test(options, std::move(test), completions, setup.test_stack_size));
    }
}

}  // namespace orrin
