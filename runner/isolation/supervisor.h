#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../abnormal_end/run_in_progress.h"
#include "../execution/completion_queue.h"
#include "../execution/launch.h"
#include "../execution/remote_run.h"
#include "../options/run_options.h"
#include "../selection/selection.h"
#include "../../runtime/worker_process.h"
#include "worker_protocol.h"

namespace orrin {

/// The supervisor's side of a run whose tests execute in a worker process.
///
/// Under ORRIN_TEST_ISOLATION=restart the run loop hands it lists (run_list):
/// the worker schedules each as a run in one process does and tells each start
/// and result as it happens, which the run loop reads as events (next_event),
/// on its own thread. When the worker dies, the culprit finishes as failed
/// with the cause and its output so far, the tests that ran beside it run
/// again in a new worker (once: at a second death they fail too), and the run
/// loop hands the new worker what is left. A worker that ends without naming its culprit (a
/// kill from outside) while several tests ran makes them all suspects: they
/// run again one at a time before the others, so that the one that ends the
/// next worker is the culprit.
///
/// Under ORRIN_TEST_ISOLATION=process the worker is a fork server: the run
/// loop launches each test through launch(), and the server reports each
/// test process's completion or end, which a reader thread hands over.
class Supervisor final : public RemoteRun {
public:
    struct Settings {
        /// The worker's command line: the supervisor's own.
        std::vector<std::string> arguments;
        /// With a hang timeout the worker's watchdog ends a hung test; the
        /// supervisor kills a worker that does not end a while after it.
        std::optional<std::chrono::seconds> hang_timeout;
        /// The worker is a fork server: each test in a process of its own
        /// (ORRIN_TEST_ISOLATION=process), whose end it reports.
        bool process_per_test = false;
    };

    explicit Supervisor(Settings settings);
    ~Supervisor() override;
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    /// Starts the first worker; the message for the runner's error line when
    /// it could not. A fork server is waited for until it is ready; restart's
    /// worker gets ready while the run prepares, and its first list waits for
    /// it: when it died first (a static initialiser that crashes), the runner
    /// ends with an error line then.
    std::optional<std::string> start();

    /// Restart's lists.
    void run_list(std::vector<Listed> tests, const ListSettings& settings) override;
    std::optional<RemoteEvent> next_event(std::optional<Clock::time_point> until) override;

    [[noreturn]] void end_stopped(int signal) override;

    /// The fork server's launcher: ignored tests complete at once, as in a run
    /// in one process; the others are sent to the server.
    LaunchedTest launch(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                        const std::shared_ptr<CompletionQueue>& completions);

    /// Ends the worker and the reader; idempotent.
    void stop();

private:
    /// A test running in the worker (restart), or sent to the fork server.
    struct InFlight {
        std::shared_ptr<const TestToRun> test;
        /// Marked as running in the supervisor too, for a run ended from outside.
        std::unique_ptr<RunningTestMark> mark;
        std::chrono::steady_clock::time_point sent_at{};
        /// Fork server: deaths of the server it was sent at and survived.
        int deaths_seen = 0;
        /// Fork server: sent to the current server.
        bool sent = false;
    };

    std::optional<std::string> spawn_worker_locked();
    std::optional<std::string> await_hello_locked();
    std::optional<std::string> start_worker_locked();
    void send_list_locked(RunList list);
    void send_locked(InFlight& test);
    /// The fork server's reader thread.
    void read_results();
    /// Until the worker's frames can be read (see reading_pause); false when
    /// `until` passed first or the supervisor stops.
    bool wait_for_frames(std::optional<Clock::time_point> until);
    /// Handles the next frame (the worker's end when there is none); false
    /// when no more are read.
    bool handle_next_frame();
    /// Restart: a request to stop from outside waits until what the worker
    /// told before it is reported (see RemoteEvent::Kind::Stopped).
    void watch_stop_requests();
    void end_reading_for_stop_request_locked();
    void on_started(std::string_view payload);
    void on_list_done();
    void on_completion(std::string_view payload);
    void on_ended(std::string_view payload);
    void on_death(const std::optional<Death>& death);
    void on_list_death_locked(const std::optional<Death>& death, const std::string& cause);
    void on_server_death_locked(const std::string& cause);
    void finish_failed_locked(const InFlight& test, const std::string& message, std::string output);
    /// A test's completion to the run loop: its queue (fork server) or its events (restart).
    void hand_over_locked(TestCompletion completion);
    bool overdue_locked() const;

    Settings settings_;
    std::mutex mutex_;
    WorkerProcess worker_;
    FrameReader results_;
    /// Restart: the attempts running in the worker; fork server: the tests sent or waiting.
    std::vector<InFlight> in_flight_;
    std::shared_ptr<CompletionQueue> completions_;
    /// Looks at the worker's results that found none, since the last that did.
    int quiet_pauses_ = 0;
    bool stopping_ = false;
    bool killed_for_hang_ = false;
    std::thread reader_;

    // Restart's lists.
    /// The tests of the current list, by id.
    std::unordered_map<std::uint64_t, std::shared_ptr<const TestToRun>> listed_;
    /// The worker has a list it has not finished: its death loses it.
    bool list_running_ = false;
    /// The current list is the last: the worker ends once it is done.
    bool list_is_last_ = false;
    /// The worker has finished its last list: its end is no death.
    bool worker_done_ = false;
    /// The rest of a list whose suspects run first, one at a time.
    std::optional<RunList> after_suspects_;
    /// Deaths of a worker each test ran beside and survived.
    std::unordered_map<std::uint64_t, int> deaths_seen_;
    std::unordered_set<std::uint64_t> suspects_;
    /// The worker's frames are read: by the run loop (restart) or the reader thread.
    bool reading_ = false;
    /// The signal of a request to stop from outside that ended the worker.
    int stop_request_ = 0;
    /// Events read and not taken by the run loop yet.
    std::deque<RemoteEvent> events_;
};

}  // namespace orrin
