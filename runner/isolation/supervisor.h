#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../abnormal_end/run_in_progress.h"
#include "../execution/completion_queue.h"
#include "../execution/launch.h"
#include "../options/run_options.h"
#include "../selection/selection.h"
#include "../../runtime/worker_process.h"
#include "worker_protocol.h"

namespace orrin {

/// The supervisor's side of a run whose tests execute in a worker process
/// (ORRIN_TEST_ISOLATION=restart): the run loop launches each test through
/// launch(), which asks the worker to run it; a reader thread turns the
/// worker's results into completions on the run loop's queue. When the worker
/// dies, the culprit completes as failed with the cause and its output so far,
/// the tests that ran beside it go to a new worker (once: at a second death
/// they fail too), and the run goes on. A worker that ends without naming its
/// culprit (a kill from outside) while several tests ran makes them all
/// suspects: they run again one at a time, any other test waiting, so that
/// the one that ends the next worker is the culprit.
class Supervisor {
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
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    /// Starts the first worker and waits until it is ready; the message for the
    /// runner's error line when it could not start or died first (a static
    /// initialiser that crashes).
    std::optional<std::string> start();

    /// The run loop's launcher: ignored tests complete at once, as in a run in
    /// one process; the others are sent to the worker.
    LaunchedTest launch(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                        const std::shared_ptr<CompletionQueue>& completions);

    /// Ends the worker and the reader; idempotent.
    void stop();

private:
    struct InFlight {
        std::shared_ptr<const TestToRun> test;
        /// Marked as running in the supervisor too, for a run ended from outside.
        std::unique_ptr<RunningTestMark> mark;
        std::chrono::steady_clock::time_point sent_at{};
        /// Worker deaths it was running at and survived.
        int deaths_seen = 0;
        /// Sent to the current worker (a test can wait for its turn to run alone).
        bool sent = false;
        /// Was running with others when the worker ended without naming a culprit.
        bool suspect = false;
    };

    std::optional<std::string> start_worker_locked();
    void send_locked(InFlight& test);
    /// Sends the tests that wait: all of them, or while suspects are left,
    /// the next suspect alone.
    void send_waiting_locked();
    void read_results();
    void on_completion(std::string_view payload);
    void on_ended(std::string_view payload);
    void on_death(const std::optional<Death>& death);
    void fail_locked(const InFlight& test, const std::string& message, std::string output);
    bool overdue_locked() const;

    Settings settings_;
    std::mutex mutex_;
    WorkerProcess worker_;
    FrameReader results_;
    std::vector<InFlight> in_flight_;
    std::shared_ptr<CompletionQueue> completions_;
    bool stopping_ = false;
    /// Suspects run one at a time: the next culprit is then known for sure.
    bool one_at_a_time_ = false;
    bool killed_for_hang_ = false;
    std::thread reader_;
};

}  // namespace orrin
