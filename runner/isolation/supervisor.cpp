#include "runner/isolation/supervisor.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "runtime/capture.h"
#include "runtime/deferred_stop_requests.h"
#include "runner/isolation/worker.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

using Clock = std::chrono::steady_clock;

/// How long after the hang timeout a worker that has not ended is killed:
/// its own watchdog reports the hung test with its output well before.
constexpr std::chrono::seconds hang_grace{5};

/// While frames keep coming, the reader looks for more once a pause instead of
/// waiting in read(2): the worker's writes then wake nobody, so a test starts
/// without waiting for the supervisor to be scheduled, and the supervisor
/// takes the processor from the tests at most once a pause, for all that came
/// meanwhile (measured on two processors busy with tests: 200 tests of 2 ms
/// took 10 % longer than in one process with a pause of 1 ms, 5 % with 10 ms).
/// What should not wait rings the doorbell, which ends a pause at once: the
/// end of a list, a write that may fill the pipe, the worker's end. After this
/// many looks without any, the reader waits for frames again.
constexpr std::chrono::milliseconds reading_pause{10};
constexpr int quiet_pauses_before_waiting = 20;

/// The supervisor cannot go on without a worker: the run ends as for any runner failure.
[[noreturn]] void end_with_error(const std::string& message) {
    std::fflush(nullptr);
    eprint("error: " + message + "\n");
    exit_immediately(101);
}

}  // namespace

Supervisor::Supervisor(Settings settings)
    : settings_(std::move(settings)), quiet_pauses_(quiet_pauses_before_waiting) {}

Supervisor::~Supervisor() { stop(); }

std::optional<std::string> Supervisor::start() {
    std::lock_guard lock(mutex_);
    if (!settings_.process_per_test) {
        // Before any thread of the supervisor starts, so that all hold them back.
        hold_back_stop_requests();
        std::thread([this] { watch_stop_requests(); }).detach();
        return spawn_worker_locked();
    }
    if (std::optional<std::string> failed = start_worker_locked()) return failed;
    reading_ = true;
    reader_ = std::thread([this] { read_results(); });
    return std::nullopt;
}

std::optional<std::string> Supervisor::start_worker_locked() {
    if (std::optional<std::string> failed = spawn_worker_locked()) return failed;
    return await_hello_locked();
}

std::optional<std::string> Supervisor::spawn_worker_locked() {
    auto started = start_worker_process(settings_.arguments, worker_marker_name,
                                        settings_.process_per_test ? fork_server_marker_prefix : std::string_view());
    if (!started) {
        return "could not start a test worker: " + started.error().message() + " (os error " +
               std::to_string(started.error().value()) + ")";
    }
    worker_ = *started;
    results_ = FrameReader(worker_.results_fd);
    killed_for_hang_ = false;
    worker_done_ = false;
    return std::nullopt;
}

std::optional<std::string> Supervisor::await_hello_locked() {
    const std::optional<Frame> hello = results_.next();
    if (hello && hello->header.kind == FrameKind::Hello) return std::nullopt;
    // Nothing ran yet: starting another worker would only end the same way.
    close_descriptor(worker_.requests_fd);
    close_descriptor(worker_.results_fd);
    close_descriptor(worker_.doorbell_fd);
    kill_process(worker_.pid);
    const ProcessEnd end = wait_for_process(worker_.pid);
    worker_ = {};
    return "the test worker process ended before it could run a test (" + describe_process_end(end) +
           "); ORRIN_TEST_ISOLATION runs the tests in worker processes";
}

void Supervisor::run_list(std::vector<Listed> tests, const ListSettings& settings) {
    RunList list{settings.concurrency, settings.retries, settings.stop_after_failure, settings.last, {}};
    list.tests.reserve(tests.size());
    std::lock_guard lock(mutex_);
    listed_.clear();
    for (Listed& listed : tests) {
        const TestToRun& test = *listed.test;
        list.tests.push_back({test.id, test.run_as, test.entry.desc.name, listed.attempt});
        listed_.emplace(test.id, std::move(listed.test));
    }
    if (!suspects_.empty()) {
        RunList suspects{1, list.retries, list.stop_after_failure, false, {}};
        RunList rest{list.concurrency, list.retries, list.stop_after_failure, list.last, {}};
        for (RunRequest& test : list.tests) (suspects_.contains(test.id) ? suspects : rest).tests.push_back(std::move(test));
        if (rest.tests.empty()) {
            suspects.last = rest.last;
        } else {
            after_suspects_ = std::move(rest);
        }
        list = std::move(suspects);
    }
    send_list_locked(std::move(list));
    if (reading_) return;
    // The first list: the worker started while the run prepared it.
    if (std::optional<std::string> failed = await_hello_locked()) end_with_error(*failed);
    reading_ = true;
}

std::optional<RemoteEvent> Supervisor::next_event(std::optional<Clock::time_point> until) {
    while (events_.empty()) {
        if (!reading_) raise_stop("internal error: the run waits for a test worker that has ended");
        if (!results_.has_frame() && !wait_for_frames(until)) return std::nullopt;
        (void)handle_next_frame();
    }
    RemoteEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void Supervisor::watch_stop_requests() {
    const int signal = wait_for_stop_request();
    {
        std::lock_guard lock(mutex_);
        // While the worker's frames are read, the run loop reports what they
        // tell up to the worker's end, then ends the run (end_stopped).
        if (reading_ && !stopping_) {
            stop_request_ = signal;
            kill_process(worker_.pid);
            return;
        }
    }
    raise_stop_request(signal);
}

void Supervisor::end_stopped(int signal) { raise_stop_request(signal); }

void Supervisor::end_reading_for_stop_request_locked() {
    events_.push_back({RemoteEvent::Kind::Stopped, static_cast<std::uint64_t>(stop_request_), {}});
    reading_ = false;
}

void Supervisor::send_list_locked(RunList list) {
    list_running_ = true;
    list_is_last_ = list.last;
    // A worker that died meanwhile is the reader's to handle: the list is lost with it.
    (void)write_all_fd(worker_.requests_fd, encode_run_list(list));
}

LaunchedTest Supervisor::launch(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                                const std::shared_ptr<CompletionQueue>& completions) {
    if (test->run_as == RunAs::Ignored) return launch_test(options, std::move(test), completions, 0);
    std::lock_guard lock(mutex_);
    completions_ = completions;
    in_flight_.push_back(
        {test, std::make_unique<RunningTestMark>(test->entry.desc.name, test->entry.desc.kind, nullptr)});
    send_locked(in_flight_.back());
    return {};
}

void Supervisor::send_locked(InFlight& test) {
    test.sent = true;
    test.sent_at = Clock::now();
    const std::string frame = encode_run_request({test.test->id, test.test->run_as, test.test->entry.desc.name});
    // A server that died meanwhile is the reader's to handle: it sends the test again.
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
    // A request to stop that came as the run ended: nobody reported it.
    if (stop_request_ != 0) raise_stop_request(stop_request_);
    if (worker_.pid > 0) {
        close_descriptor(worker_.results_fd);
        close_descriptor(worker_.doorbell_fd);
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

bool Supervisor::wait_for_frames(std::optional<Clock::time_point> until) {
    const auto passed = [&] { return until && Clock::now() >= *until; };
    // What is left until `until`, at most `longest`; `longest` without it.
    const auto at_most = [&](std::chrono::milliseconds longest) {
        if (!until) return longest;
        return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()),
                          std::chrono::milliseconds{}, longest);
    };
    for (;;) {
        if (quiet_pauses_ < quiet_pauses_before_waiting) {
            const std::chrono::milliseconds pause = at_most(reading_pause);
            if (worker_.doorbell_fd < 0) {
                sleep_nanoseconds(std::chrono::nanoseconds(pause).count());
            } else if (!wait_for_doorbell(worker_.doorbell_fd, static_cast<int>(pause.count()))) {
                // The worker is gone: its results say how; the doorbell has nothing more to say.
                close_descriptor(worker_.doorbell_fd);
                worker_.doorbell_fd = -1;
            }
            if (wait_readable(results_.fd(), 0)) {
                quiet_pauses_ = 0;
                return true;
            }
            ++quiet_pauses_;
            if (passed()) return false;
            continue;
        }
        // The hang timeout is checked once a second.
        const int timeout_ms = settings_.hang_timeout || until
                                   ? static_cast<int>(at_most(std::chrono::seconds(1)).count())
                                   : -1;
        if (wait_readable(results_.fd(), timeout_ms)) {
            quiet_pauses_ = 0;
            return true;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        if (!killed_for_hang_ && overdue_locked()) {
            killed_for_hang_ = true;
            kill_process(worker_.pid);
        }
        if (passed()) return false;
    }
}

void Supervisor::read_results() {
    // The fork server's completions go to their queue as each is read.
    do {
        if (!results_.has_frame() && !wait_for_frames(std::nullopt)) return;
    } while (handle_next_frame());
}

bool Supervisor::handle_next_frame() {
    // The worker and its reader are changed by the reading thread alone.
    std::optional<Frame> frame = results_.next();
    const FrameKind kind = frame ? frame->header.kind : FrameKind::Death;
    if (frame && kind == FrameKind::Started) {
        on_started(frame->payload);
    } else if (frame && kind == FrameKind::Completion) {
        on_completion(frame->payload);
    } else if (frame && kind == FrameKind::ListDone) {
        on_list_done();
    } else if (frame && kind == FrameKind::Ended) {
        on_ended(frame->payload);
    } else {
        std::optional<Death> death;
        if (frame && kind == FrameKind::Death) death = decode_death(frame->payload);
        {
            std::lock_guard lock(mutex_);
            if (stop_request_ != 0 && !stopping_) {
                end_reading_for_stop_request_locked();
                return false;
            }
            // Done with its last list, the worker ends by itself; stop() collects it.
            if (stopping_ || (worker_done_ && !frame)) {
                reading_ = false;
                return false;
            }
        }
        on_death(death);
        std::lock_guard lock(mutex_);
        return reading_;
    }
    return true;
}

void Supervisor::on_started(std::string_view payload) {
    const std::optional<std::uint64_t> id = decode_started(payload);
    if (!id) end_with_error("malformed result from the test worker");
    std::lock_guard lock(mutex_);
    const auto found = listed_.find(*id);
    if (found == listed_.end()) end_with_error("result of an unknown test from the test worker");
    const TestDescriptor& desc = found->second->entry.desc;
    in_flight_.push_back(
        {found->second, std::make_unique<RunningTestMark>(desc.name, desc.kind, nullptr), Clock::now(), 0, true});
    events_.push_back({RemoteEvent::Kind::Started, *id, std::nullopt});
}

void Supervisor::on_list_done() {
    std::lock_guard lock(mutex_);
    if (!after_suspects_) {
        list_running_ = false;
        worker_done_ = list_is_last_;
        return;
    }
    RunList rest = std::move(*after_suspects_);
    after_suspects_.reset();
    send_list_locked(std::move(rest));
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
    hand_over_locked(std::move(completion));
}

void Supervisor::on_ended(std::string_view payload) {
    std::optional<EndedTestProcess> ended = decode_ended(payload);
    if (!ended) end_with_error("malformed result from the test worker");
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(in_flight_.begin(), in_flight_.end(),
                                    [&](const InFlight& test) { return test.test->id == ended->id; });
    if (found == in_flight_.end()) end_with_error("result of an unknown test from the test worker");
    finish_failed_locked(*found, ended->cause, std::move(ended->output));
    in_flight_.erase(found);
}

void Supervisor::finish_failed_locked(const InFlight& test, const std::string& message, std::string output) {
    hand_over_locked(
        {test.test->id, test.test->entry.desc, FailedWithMessage{message}, std::nullopt, std::move(output)});
}

void Supervisor::hand_over_locked(TestCompletion completion) {
    if (settings_.process_per_test) return completions_->push(std::move(completion));
    const std::uint64_t id = completion.id;
    suspects_.erase(id);
    events_.push_back({RemoteEvent::Kind::Finished, id, std::move(completion)});
}

void Supervisor::on_death(const std::optional<Death>& death) {
    // The worker is gone (or going): collect it before anything else, under
    // the lock, so that no other thread signals its id once it is free again.
    std::lock_guard lock(mutex_);
    kill_process(worker_.pid);
    const ProcessEnd end = wait_for_process(worker_.pid);
    close_descriptor(worker_.requests_fd);
    close_descriptor(worker_.results_fd);
    close_descriptor(worker_.doorbell_fd);
    worker_ = {};
    if (stopping_) return;
    // The worker went with a request to stop: the run ends, with no new worker.
    if (stop_request_ != 0) return end_reading_for_stop_request_locked();

    std::string cause;
    if (death && !death->message.empty()) {
        cause = death->message;
    } else if (killed_for_hang_) {
        cause = "did not finish within " + std::to_string(settings_.hang_timeout->count()) + " s";
    } else {
        cause = "the test's process " + describe_process_end(end);
    }
    if (settings_.process_per_test) {
        on_server_death_locked(cause);
    } else {
        on_list_death_locked(death, cause);
    }
}

void Supervisor::on_list_death_locked(const std::optional<Death>& death, const std::string& cause) {
    const auto named_in_death = [&](const TestToRun& test) -> const DeadTest* {
        if (!death) return nullptr;
        for (const DeadTest& named : death->tests) {
            if (named.name == test.entry.desc.name) return &named;
        }
        return nullptr;
    };
    const bool any_named = std::any_of(in_flight_.begin(), in_flight_.end(), [&](const InFlight& test) {
        const DeadTest* named = named_in_death(*test.test);
        return named != nullptr && named->culprit;
    });
    // Without a named culprit (a kill from outside, an _exit inside a shared
    // library), a test running alone is the culprit; tests running together
    // become suspects.
    const bool alone_is_culprit = !any_named && in_flight_.size() == 1;
    const bool suspects = !any_named && in_flight_.size() > 1;
    for (const InFlight& test : in_flight_) {
        const std::uint64_t id = test.test->id;
        if (suspects) {
            suspects_.insert(id);
            continue;
        }
        const DeadTest* named = named_in_death(*test.test);
        const bool culprit = alone_is_culprit || (named != nullptr && named->culprit);
        int& deaths_seen = deaths_seen_[id];
        if (culprit || deaths_seen > 0) {
            // A retry of the culprit is a new attempt: it may survive one death too.
            deaths_seen_.erase(id);
            finish_failed_locked(test, cause, named != nullptr ? named->output : std::string());
            continue;
        }
        ++deaths_seen;
    }
    in_flight_.clear();
    after_suspects_.reset();
    const bool list_lost = list_running_;
    list_running_ = false;
    if (std::optional<std::string> failed = start_worker_locked()) end_with_error(*failed);
    if (list_lost) events_.push_back({RemoteEvent::Kind::ListLost, 0, std::nullopt});
}

void Supervisor::on_server_death_locked(const std::string& cause) {
    // The server's tests run in processes of their own: none brought it down.
    std::vector<InFlight> again;
    for (InFlight& test : in_flight_) {
        if (!test.sent) {
            again.push_back(std::move(test));
            continue;
        }
        test.sent = false;
        if (test.deaths_seen > 0) {
            finish_failed_locked(test, cause, std::string());
            continue;
        }
        ++test.deaths_seen;
        again.push_back(std::move(test));
    }
    in_flight_ = std::move(again);
    if (std::optional<std::string> failed = start_worker_locked()) end_with_error(*failed);
    for (InFlight& test : in_flight_) send_locked(test);
}

}  // namespace orrin
