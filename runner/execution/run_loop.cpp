#include "runner/execution/run_loop.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "runner/execution/completion_queue.h"
#include "runner/execution/conflicts.h"
#include "runner/execution/outcome.h"
#include "runner/execution/retries.h"
#include "runner/selection/selection.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

using Clock = std::chrono::steady_clock;

/// A list of the run, shared with its tests' threads: a thread abandoned by
/// fail-fast keeps the list alive, and no thread needs a copy of its test.
using SharedTests = std::shared_ptr<const std::vector<TestToRun>>;

std::shared_ptr<const TestToRun> share(const SharedTests& tests, std::size_t index) {
    return {tests, &(*tests)[index]};
}

std::vector<TestClaims> run_claims(const std::vector<TestToRun>& tests) {
    std::vector<TestClaims> claims;
    claims.reserve(tests.size());
    for (const TestToRun& test : tests) claims.push_back(claims_of(test.entry.desc, test.run_as != RunAs::Ignored));
    return claims;
}

/// How an attempt of a test ended: with the test's result, or with a failure
/// that is run again.
enum class AttemptEnd { Passed, Failed, Retry };

bool any_own_retries(const std::vector<TestToRun>& tests) {
    return std::any_of(tests.begin(), tests.end(), [](const TestToRun& test) { return test.entry.desc.retries.has_value(); });
}

class RunLoop {
public:
    RunLoop(const RunOptions& options, ReportWriter& writer, ResultLog* log, const RunParameters& parameters)
        : options_(options), writer_(writer), log_(log), parameters_(parameters) {
        summary_.show_output = options.show_output;
    }

    std::expected<RunOutcome, IoError> run(std::span<const SelectedEntry> selected, std::uint64_t filtered_out,
                                           std::uint64_t concurrency) {
        const Clock::time_point start = Clock::now();
        RunLists lists = prepare_for_run(options_, selected);
        summary_.filtered_out = filtered_out;
        const std::optional<std::uint64_t> seed = choose_shuffle_seed(options_);
        // Shuffled before repeating, so the attempts of a test stay together.
        if (seed) shuffle_order(*seed, lists.tests);
        repeat(lists);
        summary_.total = lists.size();
        summary_.retries = parameters_.retries.has_value() || any_own_retries(lists.tests) ||
                           any_own_retries(lists.benchmarks);
        const auto tests = std::make_shared<const std::vector<TestToRun>>(std::move(lists.tests));
        const auto benchmarks = std::make_shared<const std::vector<TestToRun>>(std::move(lists.benchmarks));
        // Another process hears of its tests before the run's first line: it
        // gets ready meanwhile, and one that cannot ends the runner before any output.
        std::optional<RemoteList> remote_tests;
        if (parameters_.remote != nullptr) {
            remote_tests.emplace(*this, tests, concurrency, RemoteList::Kind::Tests, benchmarks->empty());
        }
        if (IoResult started = writer_.report_run_start(summary_.total, seed); !started) {
            return std::unexpected(std::move(started.error()));
        }

        IoResult ran = remote_tests         ? remote_tests->run()
                       : concurrency == 1   ? run_serially(tests)
                                            : run_concurrently(tests, concurrency);
        if (ran && !stopped_by_fail_fast_ && !stopped_by_repeat_ && !benchmarks->empty()) {
            ran = parameters_.remote != nullptr
                      ? RemoteList(*this, benchmarks, 1, RemoteList::Kind::Benchmarks, true).run()
                      : run_benchmarks(benchmarks);
        }
        if (!ran) return std::unexpected(std::move(ran.error()));
        // What a stopped repeat never started is no part of the run's total.
        if (stopped_by_repeat_ && !stopped_by_fail_fast_) summary_.total -= not_started_ + benchmarks->size();
        // A test the run stopped before is no repeated test.
        std::erase_if(summary_.repeats, [](const RepeatCount& count) { return count.attempts == 0; });

        summary_.elapsed = std::chrono::duration_cast<Duration>(Clock::now() - start);
        check_counts();
        const std::expected<bool, IoError> success = writer_.report_run_finish(summary_);
        if (!success) return std::unexpected(success.error());
        return RunOutcome{*success, abandoned_threads_};
    }

private:
    /// Joins the test's thread (when it had one), applies the join rule, then
    /// logs, reports and counts the result: a result is reported only when
    /// nothing of its test runs any more. A failed attempt (from 1) with
    /// retries left is reported as one, kept for the failures, and not counted.
    std::expected<AttemptEnd, IoError> finish_attempt(TestCompletion completion, LaunchedTest launched,
                                                      std::uint32_t attempt) {
        if (launched.thread) apply_join_rule(completion.outcome, launched.thread->join());
        launched.watch.reset();
        const std::uint32_t retries = retries_of(completion.desc, parameters_.retries);
        if (!is_last_attempt(completion.outcome, attempt, retries)) {
            if (IoResult reported = report_failed_attempt(completion, attempt, retries + 1); !reported) {
                return std::unexpected(reported.error());
            }
            return AttemptEnd::Retry;
        }
        completion.outcome = with_attempt(std::move(completion.outcome), attempt, retries);
        const bool failed = is_failure(completion.outcome);
        if (log_ != nullptr) {
            if (IoResult logged = log_->log_result(completion); !logged) return std::unexpected(logged.error());
        }
        if (IoResult reported = writer_.report_result(completion.desc, completion.outcome, completion.exec_time,
                                                      completion.captured_output, summary_);
            !reported) {
            return std::unexpected(reported.error());
        }
        count_result(summary_, completion.desc, completion.outcome, completion.captured_output);
        count_repeat_result(completion.id, completion.outcome);
        return failed ? AttemptEnd::Failed : AttemptEnd::Passed;
    }

    /// Repeats each test that runs, when ORRIN_TEST_REPEAT asks for it.
    void repeat(RunLists& lists) {
        if (!parameters_.repeat) return;
        repeated_ = repeat_tests(lists.tests, parameters_.repeat->attempts, 0);
        // Past the attempts' ids: a completion is matched to its test by id.
        for (TestToRun& benchmark : lists.benchmarks) benchmark.id = lists.tests.size() + benchmark.id;
        summary_.repeats = repeated_.counts;
    }

    /// Counts the result of an attempt of a repeated test; under until-fail a
    /// failure stops the run from starting more.
    void count_repeat_result(std::uint64_t id, const TestOutcome& outcome) {
        if (!parameters_.repeat) return;
        if (parameters_.repeat->until_fail && is_failure(outcome)) stopped_by_repeat_ = true;
        const auto found = repeated_.count_of_id.find(id);
        if (found != repeated_.count_of_id.end()) count_repeat(summary_.repeats[found->second], outcome);
    }

    IoResult report_failed_attempt(const TestCompletion& completion, std::uint32_t attempt, std::uint32_t attempts) {
        if (log_ != nullptr) {
            if (IoResult logged = log_->log_failed_attempt(completion, attempt, attempts); !logged) return logged;
        }
        if (IoResult reported = writer_.report_failed_attempt(completion.desc, completion.outcome, completion.exec_time,
                                                              completion.captured_output, attempt, attempts);
            !reported) {
            return reported;
        }
        count_failed_attempt(summary_, completion.desc, completion.outcome, completion.captured_output, attempt,
                             attempts);
        return {};
    }

    LaunchedTest launch(std::shared_ptr<const TestToRun> test) {
        if (parameters_.launcher) return parameters_.launcher(options_, std::move(test), completions_);
        return launch_test(options_, std::move(test), completions_, parameters_.test_stack_size, parameters_.launch);
    }

    /// Starts one test and waits for it: the step of serial mode and of the
    /// benchmarks. Whether the outcome is a failure.
    std::expected<bool, IoError> run_one(const SharedTests& tests, std::size_t index) {
        if (IoResult started = writer_.report_test_start((*tests)[index].entry.desc); !started) {
            return std::unexpected(started.error());
        }
        for (std::uint32_t attempt = 1;; ++attempt) {
            LaunchedTest launched = launch(share(tests, index));
            const std::expected<AttemptEnd, IoError> ended =
                finish_attempt(completions_->wait(), std::move(launched), attempt);
            if (!ended) return std::unexpected(ended.error());
            if (*ended != AttemptEnd::Retry) return *ended == AttemptEnd::Failed;
        }
    }

    IoResult run_serially(const SharedTests& tests) {
        for (std::size_t i = 0; i < tests->size(); ++i) {
            const std::expected<bool, IoError> failed = run_one(tests, i);
            if (!failed) return std::unexpected(failed.error());
            if (*failed && options_.fail_fast) {
                stopped_by_fail_fast_ = true;
                return {};
            }
            if (stopped_by_repeat_) {
                not_started_ = tests->size() - i - 1;
                return {};
            }
        }
        return {};
    }

    /// Fail-fast does not apply to benchmarks.
    IoResult run_benchmarks(const SharedTests& benchmarks) {
        for (std::size_t i = 0; i < benchmarks->size(); ++i) {
            if (auto finished = run_one(benchmarks, i); !finished) return std::unexpected(finished.error());
        }
        return {};
    }

    IoResult run_concurrently(const SharedTests& tests, std::uint64_t concurrency) {
        struct Deadline {
            std::uint64_t id;
            const TestDescriptor* desc;  // into `tests`
            Clock::time_point at;
        };
        struct Running {
            std::uint64_t id;
            std::size_t index;  // into `tests`
            LaunchedTest launched;
            std::uint32_t attempt = 1;
        };
        // At most `concurrency` entries: a search costs less than a tree node per test.
        std::vector<Running> running;
        running.reserve(std::min<std::uint64_t>(concurrency, tests->size()));
        const auto find_running = [&](std::uint64_t id) {
            return std::find_if(running.begin(), running.end(), [&](const Running& test) { return test.id == id; });
        };
        std::deque<Deadline> deadlines;
        ConflictScheduler scheduler(run_claims(*tests));
        std::uint64_t pending = 0;

        while (!scheduler.all_started() || pending > 0) {
            while (pending < concurrency) {
                const std::optional<std::size_t> next = scheduler.start_next();
                if (!next) break;
                const std::size_t index = *next;
                const TestToRun& test = (*tests)[index];
                const Clock::time_point deadline = Clock::now() + parameters_.long_running_after;
                if (IoResult started = writer_.report_test_start(test.entry.desc); !started) return started;
                running.push_back({test.id, index, launch(share(tests, index))});
                deadlines.push_back({test.id, &test.entry.desc, deadline});
                ++pending;
            }

            std::optional<TestCompletion> completion;
            while (!completion) {
                completion = deadlines.empty() ? completions_->wait() : completions_->wait_until(deadlines.front().at);
                const Clock::time_point now = Clock::now();
                while (!deadlines.empty() && deadlines.front().at <= now) {
                    const Deadline due = deadlines.front();
                    deadlines.pop_front();
                    if (find_running(due.id) != running.end()) {
                        if (IoResult noticed = writer_.report_long_running(*due.desc); !noticed) return noticed;
                    }
                }
            }

            const auto found = find_running(completion->id);
            if (found == running.end()) raise_stop("internal error: a completion for a test that does not run");
            const std::expected<AttemptEnd, IoError> ended =
                finish_attempt(std::move(*completion), std::move(found->launched), found->attempt);
            if (!ended) return std::unexpected(ended.error());
            if (*ended == AttemptEnd::Retry) {
                // Run again in the same place: it keeps its claims and its slot.
                ++found->attempt;
                found->launched = launch(share(tests, found->index));
                continue;
            }
            scheduler.finish(found->index);
            running.erase(found);
            --pending;
            // The attempts still running finish and are reported.
            if (stopped_by_repeat_) not_started_ += scheduler.give_up_waiting();
            if (*ended == AttemptEnd::Failed && options_.fail_fast) {
                stopped_by_fail_fast_ = true;
                for (Running& left : running) {
                    if (left.launched.thread) {
                        abandoned_threads_ = true;
                        left.launched.thread->detach();
                    }
                }
                return {};
            }
        }
        return {};
    }

    /// A list run in another process, which decides when each test starts as
    /// run_concurrently would (run_serially with one at a time); this side
    /// reports each start and result as it hears of them. When that process is
    /// lost, what is left (tests that ran and did not finish, then those not
    /// started unless the run stopped) goes to the next one.
    class RemoteList {
    public:
        /// A failure stops the tests under fail-fast and until-fail, not the benchmarks.
        enum class Kind { Tests, Benchmarks };

        /// Sends the list. `last`: no list follows it.
        RemoteList(RunLoop& loop, SharedTests tests, std::uint64_t concurrency, Kind kind, bool last)
            : loop_(loop),
              tests_(std::move(tests)),
              progress_(tests_->size()),
              stops_(kind == Kind::Tests),
              settings_{concurrency, loop.parameters_.retries,
                        stops_ && (loop.options_.fail_fast || loop.until_fail()), last} {
            index_of_.reserve(tests_->size());
            for (std::size_t i = 0; i < tests_->size(); ++i) index_of_.emplace((*tests_)[i].id, i);
            send_what_is_left();
        }

        IoResult run() {
            while (finished_ < tests_->size() && !(stopped() && finished_ == started_)) {
                std::optional<RemoteEvent> event = next_event();
                if (!event) return std::unexpected(std::move(failed_output_));
                if (event->kind == RemoteEvent::Kind::ListLost) {
                    send_what_is_left();
                    continue;
                }
                if (event->kind == RemoteEvent::Kind::Stopped) {
                    loop_.parameters_.remote->end_stopped(static_cast<int>(event->id));
                }
                const auto found = index_of_.find(event->id);
                if (found == index_of_.end()) raise_stop("internal error: an event for a test that does not run");
                const std::size_t index = found->second;
                Progress& test = progress_[index];
                if (event->kind == RemoteEvent::Kind::Started) {
                    // Again for a retry, or in the next process: reported once.
                    if (test.started) continue;
                    test.started = true;
                    ++started_;
                    if (IoResult reported = loop_.writer_.report_test_start((*tests_)[index].entry.desc); !reported) {
                        return reported;
                    }
                    // Long-running notices in start order, as in run_concurrently; none one at a time.
                    if (settings_.concurrency > 1) {
                        test.long_running_at = Clock::now() + loop_.parameters_.long_running_after;
                        noticing_.push_back(index);
                    }
                    continue;
                }
                const std::expected<AttemptEnd, IoError> ended =
                    loop_.finish_attempt(std::move(*event->completion), {}, test.attempt);
                if (!ended) return std::unexpected(ended.error());
                if (*ended == AttemptEnd::Retry) {
                    ++test.attempt;
                    continue;
                }
                test.finished = true;
                ++finished_;
                if (*ended == AttemptEnd::Failed && stops_ && loop_.options_.fail_fast) {
                    loop_.stopped_by_fail_fast_ = true;
                    return {};
                }
            }
            if (stopped()) loop_.not_started_ = tests_->size() - started_;
            return {};
        }

    private:
        struct Progress {
            std::uint32_t attempt = 1;
            bool started = false;
            bool finished = false;
            Clock::time_point long_running_at{};
        };

        /// Under until-fail, after a failure only what has started finishes.
        bool stopped() const { return stops_ && loop_.stopped_by_repeat_; }

        void send_what_is_left() {
            std::vector<RemoteRun::Listed> left;
            left.reserve(tests_->size() - finished_);
            for (std::size_t i = 0; i < tests_->size(); ++i) {
                if (progress_[i].finished || (!progress_[i].started && stopped())) continue;
                left.push_back({share(tests_, i), progress_[i].attempt});
            }
            loop_.parameters_.remote->run_list(std::move(left), settings_);
        }

        /// The next event, with the long-running notices due meanwhile; nothing
        /// when a notice could not be written (failed_output_).
        std::optional<RemoteEvent> next_event() {
            for (;;) {
                std::optional<RemoteEvent> event = loop_.parameters_.remote->next_event(
                    noticing_.empty() ? std::nullopt : std::optional(progress_[noticing_.front()].long_running_at));
                const Clock::time_point now = Clock::now();
                while (!noticing_.empty() && progress_[noticing_.front()].long_running_at <= now) {
                    const std::size_t due = noticing_.front();
                    noticing_.pop_front();
                    if (progress_[due].finished) continue;
                    if (IoResult noticed = loop_.writer_.report_long_running((*tests_)[due].entry.desc); !noticed) {
                        failed_output_ = std::move(noticed.error());
                        return std::nullopt;
                    }
                }
                if (event) return event;
            }
        }

        RunLoop& loop_;
        SharedTests tests_;
        std::vector<Progress> progress_;
        std::unordered_map<std::uint64_t, std::size_t> index_of_;
        const bool stops_;
        const RemoteRun::ListSettings settings_;
        std::deque<std::size_t> noticing_;
        std::size_t started_ = 0;
        std::size_t finished_ = 0;
        IoError failed_output_;
    };

    bool until_fail() const { return parameters_.repeat && parameters_.repeat->until_fail; }

    void check_counts() const {
        if (stopped_by_fail_fast_) return;
        const std::uint64_t counted = summary_.passed + summary_.failed + summary_.ignored + summary_.measured;
        if (counted != summary_.total) {
            raise_stop("internal error: the run counted " + std::to_string(counted) + " results for " +
                       std::to_string(summary_.total) + " selected tests");
        }
    }

    const RunOptions& options_;
    ReportWriter& writer_;
    ResultLog* log_;
    const RunParameters& parameters_;
    RunSummary summary_;
    std::shared_ptr<CompletionQueue> completions_ = std::make_shared<CompletionQueue>();
    bool stopped_by_fail_fast_ = false;
    bool abandoned_threads_ = false;
    RepeatedTests repeated_;
    /// A failure under ORRIN_TEST_REPEAT=until-fail: no test starts any more.
    bool stopped_by_repeat_ = false;
    std::uint64_t not_started_ = 0;
};

}  // namespace

std::expected<RunOutcome, IoError> run_tests(const RunOptions& options, std::span<const SelectedEntry> selected,
                                             std::uint64_t filtered_out, std::uint64_t concurrency,
                                             ReportWriter& writer, ResultLog* log, const RunParameters& parameters) {
    RunLoop loop(options, writer, log, parameters);
    return loop.run(selected, filtered_out, concurrency);
}

}  // namespace orrin
