/*
 * Runs each requested test in a forked child and passes its result on to the supervisor. One loop
 * waits on the request pipe and on one pipe per child. A request is read whole, matched to a
 * registered test and forked; the child sends a completion or death frame and exits without coming
 * back to the loop. The server collects a child's bytes until its pipe ends, reaps it and writes
 * one whole frame, so results of children that finish together do not mix.
 */
#include "runner/isolation/fork_server.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "runner/abnormal_end/run_guard.h"
#include "runner/execution/completion_queue.h"
#include "runner/execution/launch.h"
#include "runner/execution/outcome.h"
#include "runner/isolation/death_frame_end.h"
#include "runner/isolation/worker.h"
#include "runner/isolation/worker_protocol.h"
#include "runtime/capture.h"
#include "runtime/os.h"
#include "runtime/stop_note.h"

namespace orrin {
namespace {

// The server's side of one running test. id is kept from the request because a child that leaves
// no usable frame must still be named in the "ended" frame.
struct Child {
    int pid = -1;
    int fd = -1;
    std::uint64_t id = 0;
    std::string bytes;
};

/// The child's whole life: its test, its completion, its end.
[[noreturn]] void run_child(int fd, std::shared_ptr<const TestToRun> test, const RunOptions& options,
                            const WorkerSetup& setup) {
    end_with_parent_process();
    // Has to precede the launch, so that an abnormal end during the test already goes out as a
    // death frame on fd.
    end_runs_with_death_frames(fd);
    (void)new RunGuard(setup.hang_timeout);
    const auto completions = std::make_shared<CompletionQueue>();
    LaunchedTest launched = launch_test(options, std::move(test), completions, setup.test_stack_size);
    TestCompletion completion = completions->wait();
    // The completion can arrive before the thread has ended, and joining may still change the
    // outcome, so this comes before the encoding.
    if (launched.thread) apply_join_rule(completion.outcome, launched.thread->join());
    launched.watch.reset();
    send_frame(fd, encode_completion(completion, stop_note_written()));
    // What a test printed under --no-capture, still in a buffer.
    std::cout.flush();
    std::fflush(nullptr);
    exit_immediately(0);
}

/// What the supervisor is told of a child that has ended: its completion as
/// it sent it, or why it ended without one and its output so far.
std::string report_of(const Child& child, const ProcessEnd& end) {
    if (child.bytes.size() >= frame_header_size) {
        char header_bytes[frame_header_size];
        child.bytes.copy(header_bytes, frame_header_size);
        const FrameHeader header = decode_frame_header(header_bytes);
        const std::string_view payload = std::string_view(child.bytes).substr(frame_header_size);
        // Only a payload of exactly the announced length counts. If the header says 100 and the
        // child died after 60 bytes, control falls through to the process's exit status at the
        // bottom.
        if (payload.size() == header.length) {
            if (header.kind == FrameKind::Completion) {
                // The processes forked from now on inherit the note as written.
                if (std::optional<DecodedCompletion> completion = decode_completion(payload);
                    completion && completion->note_written) {
                    mark_stop_note_written();
                }
                // Decoding served only to read note_written; the supervisor gets the child's bytes
                // unchanged.
                return child.bytes;
            }
            if (header.kind == FrameKind::Death) {
                if (std::optional<Death> death = decode_death(payload); death && !death->message.empty()) {
                    std::string output;
                    for (const DeadTest& test : death->tests) output += test.output;
                    // Not forwarded as a death frame: the supervisor takes one of those as the end
                    // of the whole worker, while here a single test's process ended.
                    return encode_ended({child.id, death->message, std::move(output)});
                }
            }
        }
    }
    return encode_ended({child.id, "the test's process " + describe_process_end(end), ""});
}

}  // namespace

void run_fork_server(const WorkerDescriptors& fds, const RunOptions& options, const std::vector<TestEntry>& registry,
                     const WorkerSetup& setup) {
    const TestsByName by_name = tests_by_name(registry);
    std::vector<Child> children;
    // The supervisor waits for this frame before it sends the first request.
    if (!write_all_fd(fds.results_fd, encode_hello())) exit_immediately(101);

    std::vector<int> watched;
    std::vector<bool> ready;
    for (;;) {
        // Slot 0 is the request pipe and slot i + 1 belongs to children[i]; ready is read by the
        // same positions.
        watched.assign(1, fds.requests_fd);
        for (const Child& child : children) watched.push_back(child.fd);
        wait_any_readable(watched, ready, -1);

        // Children first: a request forks, and the vector moves.
        for (std::size_t i = children.size(); i-- > 0;) {
            // Going from the back keeps these positions valid: erasing child 1 of 0, 1, 2 moves
            // only child 2, which has already been handled.
            if (!ready[i + 1]) continue;
            Child& child = children[i];
            char buffer[65536];
            const std::int64_t got = read_some(child.fd, buffer, sizeof buffer);
            if (got > 0) {
                child.bytes.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // End of file and a failed read both land here and count as the child's end.
            const ProcessEnd end = wait_for_process(child.pid);
            close_descriptor(child.fd);
            if (!write_all_fd(fds.results_fd, report_of(child, end))) exit_immediately(101);
            // The run loop waits for it to start the next test.
            ring_doorbell(fds.doorbell_fd);
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!ready[0]) continue;

        char header_bytes[frame_header_size];
        if (!read_exactly(fds.requests_fd, header_bytes, sizeof header_bytes)) {
            // The supervisor is done: the children go with the server.
            for (const Child& child : children) kill_process(child.pid);
            exit_immediately(0);
        }
        const FrameHeader header = decode_frame_header(header_bytes);
        // The length is checked before it sizes the payload buffer.
        if (header.kind != FrameKind::Run || header.length >= longest_frame) refuse_in_worker("malformed request to the test worker");
        std::string payload(header.length, '\0');
        if (!read_exactly(fds.requests_fd, payload.data(), payload.size())) exit_immediately(0);
        const std::optional<RunRequest> request = decode_run_request(payload);
        if (!request) refuse_in_worker("malformed request to the test worker");
        std::shared_ptr<const TestToRun> test = requested_test(by_name, *request);

        // Output still buffered at the fork would be copied into the child, which flushes at its
        // end, and so be printed twice.
        std::cout.flush();
        std::fflush(nullptr);
        const auto forked = fork_with_pipe();
        if (!forked) refuse_in_worker("could not start a test's process: " + forked.error().message());
        if (forked->pid == 0) {
            // A copy of the results or doorbell descriptor left open in a child would hide the
            // server's end from the supervisor for as long as that test runs.
            close_descriptor(fds.requests_fd);
            close_descriptor(fds.results_fd);
            close_descriptor(fds.doorbell_fd);
            for (const Child& child : children) close_descriptor(child.fd);
            run_child(forked->fd, std::move(test), options, setup);
        }
        // Reached by the server alone, since run_child does not return.
        children.push_back({forked->pid, forked->fd, request->id, {}});
    }
}

}  // namespace orrin
