#include "runner/isolation/supervisor.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "runtime/capture.h"
#include "runner/isolation/worker.h"
#include "runtime/os.h"

namespace orrin {
namespace {

using Clock = std::chrono::steady_clock;

/// How long after the hang timeout a worker that has not ended is killed:
/// its own watchdog reports the hung test with its output well before.
constexpr std::chrono::seconds hang_grace{5};

/// The supervisor cannot go on without a worker: the run ends as for any runner failure.
[[noreturn]] void end_with_error(const std::string& message) {
    std::fflush(nullptr);
    eprint("error: " + message + "\n");
    exit_immediately(101);
}

}  // namespace

Supervisor::Supervisor(Settings settings) : settings_(std::move(settings)) {}

Supervisor::~Supervisor() { stop(); }

std::optional<std::string> Supervisor::start() {
    std::lock_guard lock(mutex_);
    if (std::optional<std::string> failed = start_worker_locked()) return failed;
    reader_ = std::thread([this] { read_results(); });
    return std::nullopt;
}

std::optional<std::string> Supervisor::start_worker_locked() {
    auto started = start_worker_process(settings_.arguments, worker_marker_name,
                                        settings_.process_per_test ? fork_server_marker_prefix : std::string_view());
    if (!started) {
        return "could not start a test worker: " + started.error().message() + " (os error " +
               std::to_string(started.error().value()) + ")";
    }
    worker_ = *started;
    results_ = FrameReader(worker_.results_fd);
    killed_for_hang_ = false;
    const std::optional<Frame> hello = results_.next();
    if (hello && hello->header.kind == FrameKind::Hello) return std::nullopt;
    // Nothing ran yet: starting another worker would only end the same way.
    close_descriptor(worker_.requests_fd);
    close_descriptor(worker_.results_fd);
    kill_process(worker_.pid);
    const ProcessEnd end = wait_for_process(worker_.pid);
    worker_ = {};
    return "the test worker process ended before it could run a test (" + describe_process_end(end) +
           "); ORRIN_TEST_ISOLATION runs the tests in worker processes";
}

LaunchedTest Supervisor::launch(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                                const std::shared_ptr<CompletionQueue>& completions) {
    if (test->run_as == RunAs::Ignored) return launch_test(options, std::move(test), completions, 0);
    std::lock_guard lock(mutex_);
    completions_ = completions;
    in_flight_.push_back(
        {test, std::make_unique<RunningTestMark>(test->entry.desc.name, test->entry.desc.kind, nullptr)});
    send_waiting_locked();
    return {};
}

void Supervisor::send_waiting_locked() {
    if (one_at_a_time_) {
        if (std::any_of(in_flight_.begin(), in_flight_.end(), [](const InFlight& test) { return test.sent; })) return;
        const auto suspect =
            std::find_if(in_flight_.begin(), in_flight_.end(), [](const InFlight& test) { return test.suspect; });
        if (suspect != in_flight_.end()) return send_locked(*suspect);
        one_at_a_time_ = false;
    }
    for (InFlight& test : in_flight_) {
        if (!test.sent) send_locked(test);
    }
}

void Supervisor::send_locked(InFlight& test) {
    test.sent = true;
    test.suspect = false;
    test.sent_at = Clock::now();
    const std::string frame = encode_run_request({test.test->id, test.test->run_as, test.test->entry.desc.name});
    // A worker that died meanwhile is the reader's to handle: it sends the test again.
    (void)write_all_fd(worker_.requests_fd, frame);
}

void Supervisor::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // The end of the requests ends the worker, after it has flushed what
        // tests printed under --no-capture; tests still running (a fail-fast
        // stop) are not waited for.
        close_descriptor(worker_.requests_fd);
        worker_.requests_fd = -1;
        if (!in_flight_.empty()) kill_process(worker_.pid);
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(mutex_);
    if (worker_.pid > 0) {
        close_descriptor(worker_.results_fd);
        (void)wait_for_process(worker_.pid);
    }
    worker_ = {};
}

bool Supervisor::overdue_locked() const {
    if (!settings_.hang_timeout) return false;
    const Clock::time_point now = Clock::now();
    return std::any_of(in_flight_.begin(), in_flight_.end(), [&](const InFlight& test) {
        return test.sent && now - test.sent_at > *settings_.hang_timeout + hang_grace;
    });
}

void Supervisor::read_results() {
    for (;;) {
        // The worker and its reader are changed by this thread alone.
        if (settings_.hang_timeout) {
            while (!results_.has_frame() && !wait_readable(results_.fd(), 1000)) {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                if (!killed_for_hang_ && overdue_locked()) {
                    killed_for_hang_ = true;
                    kill_process(worker_.pid);
                }
            }
        }
        std::optional<Frame> frame = results_.next();
        if (frame && frame->header.kind == FrameKind::Completion) {
            on_completion(frame->payload);
            continue;
        }
        if (frame && frame->header.kind == FrameKind::Ended) {
            on_ended(frame->payload);
            continue;
        }
        std::optional<Death> death;
        if (frame && frame->header.kind == FrameKind::Death) death = decode_death(frame->payload);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        on_death(death);
    }
}

void Supervisor::on_completion(std::string_view payload) {
    std::optional<DecodedCompletion> decoded = decode_completion(payload);
    if (!decoded) end_with_error("malformed result from the test worker");
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(in_flight_.begin(), in_flight_.end(),
                                    [&](const InFlight& test) { return test.test->id == decoded->id; });
    if (found == in_flight_.end()) end_with_error("result of an unknown test from the test worker");
    TestCompletion completion{decoded->id, found->test->entry.desc, std::move(decoded->outcome), decoded->exec_time,
                              std::move(decoded->captured_output)};
    if (decoded->skip_message) completion.desc.ignore_message = std::move(decoded->skip_message);
    in_flight_.erase(found);
    completions_->push(std::move(completion));
    send_waiting_locked();
}

void Supervisor::on_ended(std::string_view payload) {
    std::optional<EndedTestProcess> ended = decode_ended(payload);
    if (!ended) end_with_error("malformed result from the test worker");
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(in_flight_.begin(), in_flight_.end(),
                                    [&](const InFlight& test) { return test.test->id == ended->id; });
    if (found == in_flight_.end()) end_with_error("result of an unknown test from the test worker");
    fail_locked(*found, ended->cause, std::move(ended->output));
    in_flight_.erase(found);
    send_waiting_locked();
}

void Supervisor::fail_locked(const InFlight& test, const std::string& message, std::string output) {
    completions_->push(
        {test.test->id, test.test->entry.desc, FailedWithMessage{message}, std::nullopt, std::move(output)});
}

void Supervisor::on_death(const std::optional<Death>& death) {
    // The worker is gone (or going): collect it before anything else.
    kill_process(worker_.pid);
    const ProcessEnd end = wait_for_process(worker_.pid);
    std::lock_guard lock(mutex_);
    close_descriptor(worker_.requests_fd);
    close_descriptor(worker_.results_fd);
    worker_ = {};
    if (stopping_) return;

    std::string cause;
    if (death && !death->message.empty()) {
        cause = death->message;
    } else if (killed_for_hang_) {
        cause = "did not finish within " + std::to_string(settings_.hang_timeout->count()) + " s";
    } else {
        cause = "the test's process " + describe_process_end(end);
    }
    const auto dead_test = [&](const InFlight& test) -> const DeadTest* {
        if (!death) return nullptr;
        for (const DeadTest& named : death->tests) {
            if (named.name == test.test->entry.desc.name) return &named;
        }
        return nullptr;
    };
    bool any_named = false;
    std::size_t sent = 0;
    for (const InFlight& test : in_flight_) {
        if (!test.sent) continue;
        ++sent;
        const DeadTest* named = dead_test(test);
        any_named = any_named || (named != nullptr && named->culprit);
    }
    // Without a named culprit (a kill from outside, an _exit inside a shared
    // library), a test running alone is the culprit; tests running together
    // become suspects. A fork server's tests run in processes of their own:
    // none brought it down.
    const bool alone_is_culprit = !settings_.process_per_test && !any_named && sent == 1;
    const bool suspects = !settings_.process_per_test && !any_named && sent > 1;

    std::vector<InFlight> again;
    for (InFlight& test : in_flight_) {
        if (!test.sent) {
            again.push_back(std::move(test));
            continue;
        }
        test.sent = false;
        const DeadTest* named = dead_test(test);
        if (suspects) {
            test.suspect = true;
            again.push_back(std::move(test));
            continue;
        }
        const bool culprit = alone_is_culprit || (named != nullptr && named->culprit);
        if (culprit || test.deaths_seen > 0) {
            fail_locked(test, cause, named != nullptr ? named->output : std::string());
            continue;
        }
        ++test.deaths_seen;
        again.push_back(std::move(test));
    }
    in_flight_ = std::move(again);
    one_at_a_time_ = one_at_a_time_ || suspects;
    if (std::optional<std::string> failed = start_worker_locked()) end_with_error(*failed);
    send_waiting_locked();
}

}  // namespace orrin
