#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "../records/run_records.h"
#include "../selection/selection.h"

namespace orrin {

/// What happened to a test of a list that runs in another process, in the
/// order it happened there.
struct RemoteEvent {
    enum class Kind : std::uint8_t {
        /// An attempt of the test began (again, for a retry or a test run again).
        Started,
        /// An attempt ended: `completion` says how.
        Finished,
        /// The process running the list is gone; the attempts it ended are
        /// Finished before this. What the run has left goes to a new one.
        ListLost,
        /// A request to stop from outside (its signal in `id`) ended that
        /// process; what it told before is before this. The run ends (end_stopped).
        Stopped,
    };
    Kind kind = Kind::Started;
    std::uint64_t id = 0;
    std::optional<TestCompletion> completion;
};

/// Runs lists of tests in another process, which schedules them as a run in
/// one process does (its concurrency, conflicts, retries) and tells what
/// happens as it happens: a test's result costs no round trip.
class RemoteRun {
public:
    struct Listed {
        std::shared_ptr<const TestToRun> test;
        /// The attempt the test begins with (from 1).
        std::uint32_t attempt = 1;
    };
    struct ListSettings {
        std::uint64_t concurrency = 1;
        /// ORRIN_TEST_RETRIES, for the tests without retries of their own.
        std::optional<std::uint32_t> retries;
        /// No test starts after a test's last attempt failed (fail-fast, until-fail).
        bool stop_after_failure = false;
        /// No list follows this one (but the same again after ListLost): the
        /// other process may end once it is done.
        bool last = false;
    };

    using Clock = std::chrono::steady_clock;

    virtual ~RemoteRun() = default;
    /// Starts `tests`, in their order. The next list comes once every test of
    /// this one has finished, or after ListLost. The first list is sent before
    /// the run's first report: a process that cannot run it ends the runner
    /// with an error line then.
    virtual void run_list(std::vector<Listed> tests, const ListSettings& settings) = 0;
    /// The next event of the list, read on the caller's thread (no thread
    /// stands between the other process and the run loop, so that an event
    /// costs one wake-up); waits until `until` at most, without a limit when
    /// there is none. Nothing when no event came by then.
    virtual std::optional<RemoteEvent> next_event(std::optional<Clock::time_point> until) = 0;
    /// Ends the run for the Stopped event once everything before it is
    /// reported: as the signal would have in a run in one process.
    [[noreturn]] virtual void end_stopped(int signal) = 0;
};

}  // namespace orrin
