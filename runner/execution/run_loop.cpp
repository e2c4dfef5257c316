#include "runner/execution/run_loop.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/execution/completion_queue.h"
#include "runner/execution/concurrency.h"
#include "runner/execution/outcome.h"
#include "runner/selection/selection.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

using Clock = std::chrono::steady_clock;

#define ORRIN_TRY_IO(expression)                            \
    do {                                                    \
        if (IoResult result_ = (expression); !result_) {    \
            return std::unexpected(std::move(result_.error())); \
        }                                                   \
    } while (false)

void count_result(RunSummary& summary, const TestCompletion& completion) {
    const TestDescriptor& desc = completion.desc;
    const std::string& output = completion.captured_output;
    if (std::holds_alternative<Passed>(completion.outcome)) {
        ++summary.passed;
        // Only a run that shows passing tests' output reads this list; kept
        // always, it would hold a copy of every passed test.
        if (summary.show_output) summary.successes.push_back({desc, output});
    } else if (std::holds_alternative<Failed>(completion.outcome)) {
        ++summary.failed;
        summary.failures.push_back({desc, output});
    } else if (const auto* failed = std::get_if<FailedWithMessage>(&completion.outcome)) {
        ++summary.failed;
        summary.failures.push_back({desc, output + "note: " + failed->message});
    } else if (std::holds_alternative<Ignored>(completion.outcome)) {
        ++summary.ignored;
        summary.ignored_tests.push_back({desc, output});
    } else if (const auto* measured = std::get_if<Benchmarked>(&completion.outcome)) {
        ++summary.measured;
        summary.metrics[desc.name] = {measured->samples.median, measured->samples.spread()};
    } else {
        ++summary.failed;
        summary.time_failures.push_back({desc, output});
    }
}

/// The selected entries with their identities, split into the tests and the
/// benchmarks measured after them.
struct RunLists {
    std::vector<TestToRun> tests;
    std::vector<TestToRun> benchmarks;
};

RunLists identify(std::vector<PreparedEntry> prepared) {
    RunLists lists;
    lists.tests.reserve(prepared.size());
    std::uint64_t id = 0;
    for (PreparedEntry& entry : prepared) {
        const bool measured = entry.is_measured_benchmark();
        TestToRun test{id++, std::move(entry.entry), entry.bench_as_test};
        (measured ? lists.benchmarks : lists.tests).push_back(std::move(test));
    }
    return lists;
}

void shuffle_tests(std::uint64_t seed, std::vector<TestToRun>& tests) {
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const TestToRun& test : tests) names.push_back(test.entry.desc.name);
    const std::vector<std::size_t> positions = shuffled_positions(seed, names);
    std::vector<TestToRun> shuffled;
    shuffled.reserve(tests.size());
    for (const std::size_t from : positions) shuffled.push_back(std::move(tests[from]));
    tests = std::move(shuffled);
}

/// The run's tests, shared with their threads: a thread abandoned by fail-fast
/// keeps the list alive, and no thread needs a copy of its test.
using SharedTests = std::shared_ptr<const std::vector<TestToRun>>;

std::shared_ptr<const TestToRun> share(const SharedTests& tests, std::size_t index) {
    return {tests, &(*tests)[index]};
}

class RunLoop {
public:
    RunLoop(const RunOptions& options, ReportWriter& writer, ResultLog* log, const RunParameters& parameters)
        : options_(options), writer_(writer), log_(log), parameters_(parameters) {
        summary_.show_output = options.show_output;
    }

    std::expected<RunOutcome, IoError> run(const std::vector<TestEntry>& registry, std::uint64_t concurrency) {
        const Clock::time_point start = Clock::now();
        std::vector<PreparedEntry> prepared = prepare_for_run(options_, select_tests(options_, registry));
        const std::uint64_t selected = prepared.size();
        RunLists lists = identify(std::move(prepared));
        summary_.filtered_out = registry.size() - selected;
        const std::optional<std::uint64_t> seed = choose_shuffle_seed(options_);
        summary_.total = selected;
        ORRIN_TRY_IO(writer_.report_run_start(summary_.total, seed));
        if (seed) shuffle_tests(*seed, lists.tests);
        const auto tests = std::make_shared<const std::vector<TestToRun>>(std::move(lists.tests));
        const auto benchmarks = std::make_shared<const std::vector<TestToRun>>(std::move(lists.benchmarks));

        auto ran = concurrency == 1 ? run_serially(tests) : run_concurrently(tests, concurrency);
        if (!ran) return std::unexpected(std::move(ran.error()));
        if (options_.run_benchmarks && !stopped_by_fail_fast_) {
            for (std::size_t i = 0; i < benchmarks->size(); ++i) {
                ORRIN_TRY_IO(writer_.report_test_start((*benchmarks)[i].entry.desc));
                std::optional<JoinHandle> handle =
                    launch_test(options_, false, share(benchmarks, i), completions_, parameters_.launch);
                TestCompletion completion = completions_->wait();
                if (handle) ending_.push_back(std::move(*handle));
                reap_ended_threads(1);
                ORRIN_TRY_IO(handle_result(std::move(completion)));
            }
        }
        reap_ended_threads(0);

        summary_.elapsed = std::chrono::duration_cast<Duration>(Clock::now() - start);
        check_counts();
        const std::expected<bool, IoError> success = writer_.report_run_finish(summary_);
        if (!success) return std::unexpected(success.error());
        return RunOutcome{*success, abandoned_threads_};
    }

private:
    bool force_ignore() const { return !options_.run_tests; }

    IoResult handle_result(TestCompletion completion) {
        if (log_ != nullptr) {
            if (IoResult logged = log_->log_result(completion); !logged) return logged;
        }
        if (IoResult reported = writer_.report_result(completion.desc, completion.outcome, completion.exec_time,
                                                      completion.captured_output, summary_);
            !reported) {
            return reported;
        }
        count_result(summary_, completion);
        return {};
    }

    /// Joins the threads whose completion has been handled once they have
    /// ended; waits for the oldest while more than `keep` are left. Their
    /// completion stood in for the join (the thread applied the join rule
    /// itself and handed it back last), so the runner did not wait for their
    /// exit before reporting.
    void reap_ended_threads(std::size_t keep) {
        std::erase_if(ending_, [](JoinHandle& handle) { return handle.try_join(); });
        while (ending_.size() > keep) {
            ending_.front().join();
            ending_.pop_front();
        }
    }

    IoResult run_serially(const SharedTests& tests) {
        for (std::size_t i = 0; i < tests->size(); ++i) {
            if (IoResult started = writer_.report_test_start((*tests)[i].entry.desc); !started) return started;
            std::optional<JoinHandle> handle =
                launch_test(options_, force_ignore(), share(tests, i), completions_, parameters_.launch);
            TestCompletion completion = completions_->wait();
            if (handle) ending_.push_back(std::move(*handle));
            // The last thread's exit overlaps this result's report.
            reap_ended_threads(1);
            const bool failed = is_failure(completion.outcome);
            if (IoResult handled = handle_result(std::move(completion)); !handled) return handled;
            if (failed && options_.fail_fast) {
                stopped_by_fail_fast_ = true;
                reap_ended_threads(0);
                return {};
            }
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
            std::optional<JoinHandle> handle;
        };
        // At most `concurrency` entries: a search beats a tree node per test.
        std::vector<Running> running;
        running.reserve(std::min<std::uint64_t>(concurrency, tests->size()));
        const auto find_running = [&](std::uint64_t id) {
            return std::find_if(running.begin(), running.end(), [&](const Running& test) { return test.id == id; });
        };
        std::deque<Deadline> deadlines;
        std::size_t next = 0;
        std::uint64_t pending = 0;

        while (next < tests->size() || pending > 0) {
            while (pending < concurrency && next < tests->size()) {
                const std::size_t index = next++;
                const TestToRun& test = (*tests)[index];
                const Clock::time_point deadline = Clock::now() + parameters_.long_running_after;
                if (IoResult started = writer_.report_test_start(test.entry.desc); !started) return started;
                running.push_back(
                    {test.id, launch_test(options_, force_ignore(), share(tests, index), completions_, parameters_.launch)});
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

            if (auto found = find_running(completion->id); found != running.end()) {
                if (found->handle) ending_.push_back(std::move(*found->handle));
                running.erase(found);
            }
            reap_ended_threads(concurrency);
            const bool failed = is_failure(completion->outcome);
            if (IoResult handled = handle_result(std::move(*completion)); !handled) return handled;
            --pending;
            if (failed && options_.fail_fast) {
                stopped_by_fail_fast_ = true;
                reap_ended_threads(0);
                for (Running& left : running) {
                    if (left.handle) {
                        abandoned_threads_ = true;
                        left.handle->detach();
                    }
                }
                return {};
            }
        }
        return {};
    }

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
    /// Threads of handled tests, not joined yet.
    std::deque<JoinHandle> ending_;
    bool stopped_by_fail_fast_ = false;
    bool abandoned_threads_ = false;
};

#undef ORRIN_TRY_IO

}  // namespace

std::expected<RunOutcome, IoError> run_tests(const RunOptions& options, const std::vector<TestEntry>& registry,
                                             const WriterFactory& open_writer, const LogFactory& open_log,
                                             const RunParameters& parameters) {
    const std::uint64_t concurrency = options.test_threads ? *options.test_threads : default_concurrency();
    std::unique_ptr<ReportWriter> writer = open_writer(concurrency);
    std::expected<std::unique_ptr<ResultLog>, IoError> log = open_log();
    if (!log) return std::unexpected(std::move(log.error()));
    RunLoop loop(options, *writer, log->get(), parameters);
    return loop.run(registry, concurrency);
}

}  // namespace orrin
