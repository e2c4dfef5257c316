/*
 * Drives run_tests with small made-up registries and checks the order of what it reports. A case
 * sets options_, parameters_ and the hooks of recorder_, then calls run(), which selects from the
 * registry and passes the runner a writer and, on request, a log that both feed the one Recorder.
 * Comparing its event list shows how starts, log lines and results interleave, and its on_event
 * callback can steer the run by releasing a blocked test at a chosen event. Test bodies are plain
 * functions, so they talk to the cases through atomics at namespace scope, which must be reset
 * between runs. ScriptedRemote stands in for a second process and replays scripted events instead
 * of running bodies.
 */
#include "runner/execution/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <thread>

#include "runner/execution/bench_timer.h"
#include "runtime/capture.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

using namespace std::chrono_literals;

// Gate that blocks() polls. It is atomic because the case or a recorder callback writes it while
// test threads read it.
std::atomic<bool> released{false};
// Counts calls of the benchmark body, not the iterations its timer makes, so 0 proves that the
// benchmark was not entered.
std::atomic<int> bench_calls{0};

TestResult passes() { return {}; }

// Prints before stopping, so that a case can check that captured text comes ahead of the stop's
// own message in the stored output.
TestResult fails() {
    print("captured before the stop\n");
    raise_stop("boom");
}

// Set it before each run that uses it. With 3, two calls pass (2, 1), the third reaches 0 and
// stops, and later calls go negative and pass, so one setting gives a single failure.
std::atomic<int> calls_until_failure{0};

/// Fails on the call that brings calls_until_failure to zero.
TestResult fails_when_counted_down() {
    // The decrement and the test use one atomic result, so when several attempts run at once only
    // one of them can see zero.
    if (--calls_until_failure == 0) raise_stop("counted down");
    return {};
}

// Passes although it prints; paired with a should-panic mode, this gives a failure that has
// captured output but no stop message.
TestResult prints_and_passes() {
    print("captured text\n");
    return {};
}

/// Runs until the test releases it (or ten seconds have gone).
TestResult blocks() {
    // The bound of 10000 sleeps of 1 ms makes a case that forgets to release the body fail late
    // instead of hanging.
    for (int i = 0; i < 10000 && !released; ++i) std::this_thread::sleep_for(1ms);
    return {};
}

// 30 ms is well over the 1 ms and 5 ms long-running limits the cases set, so a notice is due in
// concurrent mode and its absence means something in serial mode.
TestResult sleeps_a_little() {
    std::this_thread::sleep_for(30ms);
    return {};
}

/// Set by the thread-local destructor of a test that ends slowly.
std::atomic<bool> slow_thread_local_ended{false};

/// A test whose thread-local object takes a while to go after the body returned.
TestResult leaves_a_slow_thread_local() {
    // A thread-local is destroyed at thread exit, after the body has returned its result. The 50
    // ms sleep widens that gap, so a report made before the thread ended would see the flag still
    // false.
    struct SlowToGo {
        ~SlowToGo() {
            std::this_thread::sleep_for(50ms);
            // Set after the sleep, not before it, so that true means the slow part of the thread's
            // end is over.
            slow_thread_local_ended = true;
        }
    };
    // Constructed when control first reaches this line on a thread, so only threads that run this
    // body carry the slow destructor.
    thread_local SlowToGo slow;
    (void)&slow;
    return {};
}

// Counts before timing starts, so the count rises by one per call however often the timer invokes
// the empty lambda.
TestResult counted_bench(BenchTimer& timer) {
    ++bench_calls;
    timer.iter([] {});
    return {};
}

// Turns an outcome into the last part of an event string. Only FailedWithMessage shows its text,
// and an alternative not tested here falls through to "time".
std::string outcome_text(const TestOutcome& outcome) {
    if (std::holds_alternative<Passed>(outcome)) return "ok";
    if (std::holds_alternative<Failed>(outcome)) return "failed";
    if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) return "failed: " + failed->message;
    if (std::holds_alternative<Ignored>(outcome)) return "ignored";
    if (std::holds_alternative<Benchmarked>(outcome)) return "bench";
    return "time";
}

/// What the fake writer and log saw, in order.
struct Recorder {
    // Holds only events that were accepted; the one that fails is left out, so the list ends just
    // before it.
    std::vector<std::string> events;
    /// The event that fails with an output error instead of being recorded.
    std::string fail_on;
    /// Called with every event before it is recorded.
    std::function<void(const std::string&)> on_event;
    // One entry per report_result call: passed, failed, ignored and measured added up as the
    // summary stood at that moment.
    std::vector<std::uint64_t> counted_before_result;
    std::vector<std::string> result_outputs;
    RunSummary final_summary;

    // The order matters: the callback runs first and sees even an event that is about to fail,
    // then the failure check returns ENOSPC, and only then is the event stored. The callback runs
    // on the thread that reports, before the runner gets control back, so a body it releases
    // cannot be reported ahead of this event.
    IoResult record(std::string event) {
        if (on_event) on_event(event);
        if (event == fail_on) return std::unexpected(IoError::from_errno(ENOSPC));
        events.push_back(std::move(event));
        return {};
    }
};

// Holds the Recorder by reference, so the recorder must outlive the writer; run() ensures this by
// making the writer a local and the recorder a fixture member.
class RecordingWriter : public ReportWriter {
public:
    explicit RecordingWriter(Recorder& recorder) : recorder_(recorder) {}

    IoResult report_discovery_start() override { return recorder_.record("discovery start"); }
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view) override {
        return recorder_.record("discovered " + desc.name);
    }
    IoResult report_discovery_finish(const ListingCounts&) override { return recorder_.record("discovery finish"); }
    IoResult report_run_start(std::uint64_t count, std::optional<std::uint64_t> seed) override {
        // The seed is appended only when there is one: "run start 4 seed 42" against plain "run
        // start 3".
        return recorder_.record("run start " + std::to_string(count) +
                                (seed ? " seed " + std::to_string(*seed) : std::string()));
    }
    IoResult report_test_start(const TestDescriptor& desc) override { return recorder_.record("start " + desc.name); }
    IoResult report_long_running(const TestDescriptor& desc) override {
        return recorder_.record("long " + desc.name);
    }
    // The duration is ignored because it differs from run to run and would break exact comparison
    // of events.
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration>,
                           std::string_view output, const RunSummary& summary) override {
        // Noted before the event is recorded, so the counts and outputs also cover a result whose
        // reporting then fails.
        recorder_.counted_before_result.push_back(summary.passed + summary.failed + summary.ignored +
                                                  summary.measured);
        // Builds an owned string, since the view need not stay valid after this call.
        recorder_.result_outputs.emplace_back(output);
        return recorder_.record("result " + desc.name + " " + outcome_text(outcome));
    }
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override {
        // Copied ahead of recording "finish", so the summary can be inspected even if that event
        // is the one set to fail.
        recorder_.final_summary = summary;
        if (IoResult recorded = recorder_.record("finish"); !recorded) return std::unexpected(recorded.error());
        return summary.failed == 0;
    }

private:
    Recorder& recorder_;
};

// Shares the writer's Recorder, which puts log and writer events in one sequence and lets the
// cases check that a test's log line precedes its result.
class RecordingLog : public ResultLog {
public:
    explicit RecordingLog(Recorder& recorder) : recorder_(recorder) {}
    IoResult log_result(const TestCompletion& completion) override {
        return recorder_.record("log " + completion.desc.name + " " + outcome_text(completion.outcome));
    }

private:
    Recorder& recorder_;
};

// Builds a registry entry around either a test or a benchmark body. Locks and exclusivity keep
// their defaults; a case that needs them sets them on the returned entry.
TestEntry entry(std::string name, TestBody body, ShouldPanicMode mode = {}, bool ignore = false) {
    TestEntry result{{}, body};
    result.desc.name = std::move(name);
    result.desc.kind = TestKind::Unit;
    result.desc.should_panic = std::move(mode);
    result.desc.ignore = ignore;
    return result;
}

class RunLoop : public ::testing::Test {
protected:
    // These globals outlive the fixture object, so values left by an earlier case are cleared
    // here. test_threads must hold a value because run() dereferences it.
    void SetUp() override {
        released = false;
        bench_calls = 0;
        options_.test_threads = 1;
    }
    // Lets blocked bodies go and waits, for about ten seconds at least, until no test thread is
    // alive. Without the wait, a thread abandoned by a fail-fast or failed run could still be
    // polling when the next SetUp sets released back to false.
    void TearDown() override {
        released = true;
        for (int i = 0; i < 10000 && live_test_threads() != 0; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(live_test_threads(), 0u);
    }

    /// Selects as the entry does, then runs the selection.
    std::expected<RunOutcome, IoError> run(const std::vector<TestEntry>& registry, bool with_log = false) {
        // Writer and log live only for this call, while an abandoned test thread may outlast it;
        // only the recorder remains for the case to read.
        RecordingWriter writer(recorder_);
        RecordingLog log(recorder_);
        const std::vector<SelectedEntry> selected = select_tests(options_, registry);
        // What selection dropped is the difference in size: with two entries and a filter that
        // matches neither, 2 - 0 = 2 are counted as filtered out.
        return run_tests(options_, selected, registry.size() - selected.size(), *options_.test_threads, writer,
                         with_log ? &log : nullptr, parameters_);
    }

    using Events = std::vector<std::string>;

    RunOptions options_;
    RunParameters parameters_;
    Recorder recorder_;
};

// Covers one pass, one failure and one ignored test with the log on. In serial mode each test goes
// through start, log and result before the next starts, and an ignored one goes through the same
// three steps.
TEST_F(RunLoop, SerialModeReportsEachTestAroundItsRun) {
    const auto outcome =
        run({entry("a::passes", &passes), entry("b::fails", &fails), entry("c::ignored", &passes, {}, true)}, true);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_FALSE(outcome->abandoned_threads);
    EXPECT_EQ(recorder_.events, (Events{"run start 3", "start a::passes", "log a::passes ok", "result a::passes ok",
                                        "start b::fails", "log b::fails failed", "result b::fails failed",
                                        "start c::ignored", "log c::ignored ignored", "result c::ignored ignored",
                                        "finish"}));
    const RunSummary& summary = recorder_.final_summary;
    EXPECT_EQ(summary.total, 3u);
    EXPECT_EQ(summary.passed, 1u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.ignored, 1u);
    EXPECT_EQ(summary.filtered_out, 0u);
    ASSERT_TRUE(summary.elapsed);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].desc.name, "b::fails");
    // The printed line ends with its own newline and a further one separates it from the stop
    // message, hence the two in a row.
    EXPECT_NE(summary.failures[0].output.find("captured before the stop\n\nthread 'b::fails'"), std::string::npos);
    ASSERT_EQ(summary.ignored_tests.size(), 1u);
    EXPECT_EQ(summary.ignored_tests[0].output, "");
    // Each result sees the summary before it is counted.
    EXPECT_EQ(recorder_.counted_before_result, (std::vector<std::uint64_t>{0, 1, 2}));
}

// With no test to fail, the run counts as a success, and it still reports its start and finish.
TEST_F(RunLoop, AnEmptySelectionStillStartsAndFinishes) {
    options_.filters = {"nothing matches"};
    const auto outcome = run({entry("a::passes", &passes), entry("b::passes", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(recorder_.events, (Events{"run start 0", "finish"}));
    EXPECT_EQ(recorder_.final_summary.filtered_out, 2u);
}

TEST_F(RunLoop, ConcurrentModeReportsInCompletionOrderWithinTheThreadCount) {
    options_.test_threads = 2;
    // Holding a until c's result has been recorded fixes the order: a keeps one slot, so b and c
    // must pass through the other one in turn.
    recorder_.on_event = [](const std::string& event) {
        if (event == "result c::passes ok") released = true;
    };
    const auto outcome = run({entry("a::blocks", &blocks), entry("b::passes", &passes), entry("c::passes", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    // c can start only once b's result frees a slot.
    EXPECT_EQ(recorder_.events, (Events{"run start 3", "start a::blocks", "start b::passes", "result b::passes ok",
                                        "start c::passes", "result c::passes ok", "result a::blocks ok", "finish"}));
}

// If an ignored test took no slot, c could start before b's result. The expected order has c start
// after it, because a fills the other slot throughout.
TEST_F(RunLoop, IgnoredTestsOccupyASlotInConcurrentMode) {
    options_.test_threads = 2;
    recorder_.on_event = [](const std::string& event) {
        if (event == "result c::passes ok") released = true;
    };
    const auto outcome =
        run({entry("a::blocks", &blocks), entry("b::ignored", &passes, {}, true), entry("c::passes", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(recorder_.events,
              (Events{"run start 3", "start a::blocks", "start b::ignored", "result b::ignored ignored",
                      "start c::passes", "result c::passes ok", "result a::blocks ok", "finish"}));
}

// With three slots, a holds "db", so b is passed over and c starts at once. After a ends b runs,
// and d, being exclusive, waits until b has finished too.
TEST_F(RunLoop, ConflictingTestsWaitWhileFreeSlotsGoToTestsThatDoNotConflict) {
    options_.test_threads = 3;
    recorder_.on_event = [](const std::string& event) {
        if (event == "result c::free ok") released = true;
    };
    TestEntry holds_db = entry("a::blocks", &blocks);
    holds_db.desc.resource_locks = {"db"};
    TestEntry wants_db = entry("b::wants_db", &passes);
    wants_db.desc.resource_locks = {"db"};
    TestEntry alone = entry("d::alone", &passes);
    // An exclusive test shares the process with no other test, whether or not their locks overlap.
    alone.desc.exclusive = true;
    const auto outcome = run({holds_db, wants_db, entry("c::free", &passes), alone});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    // b waits for a's lock and d for an empty process, though a slot is free.
    EXPECT_EQ(recorder_.events,
              (Events{"run start 4", "start a::blocks", "start c::free", "result c::free ok", "result a::blocks ok",
                      "start b::wants_db", "result b::wants_db ok", "start d::alone", "result d::alone ok", "finish"}));
}

TEST_F(RunLoop, LongRunningNoticeOncePerTestBeforeItsResultInConcurrentMode) {
    options_.test_threads = 2;
    parameters_.long_running_after = 5ms;
    // Released by its own notice, a cannot finish before the notice is given, so the case does not
    // depend on how fast the machine is.
    recorder_.on_event = [](const std::string& event) {
        if (event == "long a::blocks") released = true;
    };
    const auto outcome = run({entry("a::blocks", &blocks), entry("b::sleeps", &sleeps_a_little)});
    ASSERT_TRUE(outcome);
    const Events& events = recorder_.events;
    // The two tests overlap in time and their relative order is not fixed, so each name is checked
    // on its own rather than against one full list.
    for (const std::string name : {"a::blocks", "b::sleeps"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(events.begin(), events.end(), "long " + name), 1);
        const auto start = std::find(events.begin(), events.end(), "start " + name);
        const auto notice = std::find(events.begin(), events.end(), "long " + name);
        const auto result = std::find(events.begin(), events.end(), "result " + name + " ok");
        EXPECT_LT(start, notice);
        EXPECT_LT(notice, result);
        // A missing result would leave this iterator at the end, which still satisfies the
        // comparison above, so its presence needs a check of its own.
        EXPECT_NE(result, events.end());
    }
}

TEST_F(RunLoop, SerialModeNeverReportsLongRunningTests) {
    parameters_.long_running_after = 1ms;
    const auto outcome = run({entry("a::sleeps", &sleeps_a_little), entry("b::sleeps", &sleeps_a_little)});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(recorder_.events, (Events{"run start 2", "start a::sleeps", "result a::sleeps ok", "start b::sleeps",
                                        "result b::sleeps ok", "finish"}));
}

// With tests off and benchmarks on, the plain test is reported as ignored but still counts in "run
// start 2". The benchmark comes first in the registry yet starts after it, even with two slots.
TEST_F(RunLoop, BenchWithoutTestIgnoresPlainTestsAndMeasuresBenchmarksAfterThem) {
    options_.run_tests = false;
    options_.run_benchmarks = true;
    options_.test_threads = 2;
    const auto outcome = run({entry("a::bench", &counted_bench), entry("b::test", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(recorder_.events, (Events{"run start 2", "start b::test", "result b::test ignored", "start a::bench",
                                        "result a::bench bench", "finish"}));
    EXPECT_EQ(recorder_.final_summary.measured, 1u);
    EXPECT_EQ(recorder_.final_summary.ignored, 1u);
    // Asserted first because at() throws for a missing key.
    ASSERT_TRUE(recorder_.final_summary.metrics.contains("a::bench"));
    EXPECT_GT(recorder_.final_summary.metrics.at("a::bench").value, 0);
}

// Without run_benchmarks the body is run once like a test: its outcome is "ok", nothing is
// measured, and it keeps its place in the registry order.
TEST_F(RunLoop, BenchmarksRunOnceAsPlainTestsByDefault) {
    const auto outcome = run({entry("a::bench", &counted_bench), entry("b::test", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(recorder_.events, (Events{"run start 2", "start a::bench", "result a::bench ok", "start b::test",
                                        "result b::test ok", "finish"}));
    EXPECT_EQ(bench_calls, 1);
    EXPECT_EQ(recorder_.final_summary.measured, 0u);
}

// The body returns normally although a stop was expected. The writer gets only the captured text,
// while the failure kept for the summary has the note appended.
TEST_F(RunLoop, TheNoteOfAFailureWithAMessageIsStoredButNotReported) {
    const auto outcome = run({entry("a::expected_to_stop", &prints_and_passes, ShouldPanicMode::yes())});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(recorder_.result_outputs, (std::vector<std::string>{"captured text\n"}));
    ASSERT_EQ(recorder_.final_summary.failures.size(), 1u);
    EXPECT_EQ(recorder_.final_summary.failures[0].output, "captured text\nnote: test did not panic as expected");
}

TEST_F(RunLoop, AThreadThatStopsAfterReportingSuccessFails) {
    for (std::uint64_t threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        recorder_ = {};
        options_.test_threads = threads;
        // Throws on the test thread after it has handed over its completion. The passed test must
        // turn into a failure with a message, while the test that had already failed keeps its
        // plain failure.
        parameters_.launch.after_hand_back = [] { throw Stop("after the completion", std::source_location::current()); };
        const auto outcome = run({entry("a::passes", &passes), entry("b::fails", &fails)});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->success);
        const Events& events = recorder_.events;
        EXPECT_NE(std::find(events.begin(), events.end(), "result a::passes failed: panicked after reporting success"),
                  events.end());
        EXPECT_NE(std::find(events.begin(), events.end(), "result b::fails failed"), events.end());
    }
}

TEST_F(RunLoop, AResultIsReportedOnlyAfterItsThreadHasEnded) {
    for (std::uint64_t threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        // Resetting the recorder also drops its callback, so on_event is set again in each round.
        recorder_ = {};
        slow_thread_local_ended = false;
        options_.test_threads = threads;
        std::vector<bool> ended_at_report;
        recorder_.on_event = [&](const std::string& event) {
            if (event.starts_with("log ") || event.starts_with("result ")) {
                ended_at_report.push_back(slow_thread_local_ended);
            }
        };
        const auto outcome = run({entry("a::slow_to_end", &leaves_a_slow_thread_local)}, true);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->success);
        // Two entries, one for the log line and one for the result; both must see the thread-local
        // already destroyed.
        EXPECT_EQ(ended_at_report, (std::vector<bool>{true, true}));
    }
}

// After b fails, neither c nor the benchmark starts. The total stays at the 4 announced, though
// only 1 + 1 = 2 tests have a counted result.
TEST_F(RunLoop, FailFastSeriallyStopsAfterTheFirstFailure) {
    options_.fail_fast = true;
    options_.run_benchmarks = true;
    const auto outcome =
        run({entry("a::passes", &passes), entry("b::fails", &fails), entry("c::passes", &passes),
             entry("d::bench", &counted_bench)});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_FALSE(outcome->abandoned_threads);
    EXPECT_EQ(recorder_.events, (Events{"run start 4", "start a::passes", "result a::passes ok", "start b::fails",
                                        "result b::fails failed", "finish"}));
    EXPECT_EQ(recorder_.final_summary.total, 4u);
    EXPECT_EQ(recorder_.final_summary.passed + recorder_.final_summary.failed, 2u);
    EXPECT_EQ(bench_calls, 0);
}

// a cannot end by itself here, so b's failure has to finish the run while a's thread is alive: a
// gets no result, c does not start and abandoned_threads is set.
TEST_F(RunLoop, FailFastConcurrentlyAbandonsRunningTests) {
    options_.fail_fast = true;
    options_.test_threads = 2;
    const auto outcome = run({entry("a::blocks", &blocks), entry("b::fails", &fails), entry("c::passes", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_TRUE(outcome->abandoned_threads);
    EXPECT_EQ(recorder_.events,
              (Events{"run start 3", "start a::blocks", "start b::fails", "result b::fails failed", "finish"}));
    // The abandoned test completes into a queue the run no longer reads (TearDown waits for it).
}

TEST_F(RunLoop, AnOutputErrorEndsTheRunAtOnce) {
    struct Row {
        const char* fail_on;
        std::uint64_t threads;
        Events expected;
    };
    // Each row fails one kind of output and expects just the events before it. The last row uses
    // two threads, so the error comes while a has been started but not reported, and no result or
    // finish may follow.
    const std::vector<Row> rows = {
        {"run start 2", 1, {}},
        {"start a::passes", 1, {"run start 2"}},
        {"log a::passes ok", 1, {"run start 2", "start a::passes"}},
        {"result a::passes ok", 1, {"run start 2", "start a::passes", "log a::passes ok"}},
        {"finish", 1,
         {"run start 2", "start a::passes", "log a::passes ok", "result a::passes ok", "start b::blocks",
          "log b::blocks ok", "result b::blocks ok"}},
        {"start b::blocks", 2, {"run start 2", "start a::passes"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fail_on);
        recorder_ = {};
        recorder_.fail_on = row.fail_on;
        options_.test_threads = row.threads;
        // In serial rows b must return at once, because the row that fails on "finish" runs it to
        // the end. With two threads it stays closed until the row is over.
        released = row.threads == 1;
        const auto outcome = run({entry("a::passes", &passes), entry("b::blocks", &blocks)}, true);
        ASSERT_FALSE(outcome);
        // The error from the recorder must come back with its code unchanged.
        EXPECT_EQ(outcome.error().code, std::error_code(ENOSPC, std::system_category()));
        EXPECT_EQ(recorder_.events, row.expected);
        released = true;
    }
}

// The order for seed 42 is written out, so a change to the shuffle or its random source breaks
// this case, and with it the repeatability of runs from an announced seed.
TEST_F(RunLoop, ASeedShufflesTheTestsAndIsAnnounced) {
    options_.shuffle_seed = 42;
    const auto outcome = run({entry("alpha", &passes), entry("beta", &passes), entry("gamma", &passes),
                              entry("delta", &passes)});
    ASSERT_TRUE(outcome);
    Events starts;
    for (const std::string& event : recorder_.events) {
        // "start " is six characters long. "run start ..." does not begin with it, so the
        // announcement is not taken for a test.
        if (event.starts_with("start ")) starts.push_back(event.substr(6));
    }
    EXPECT_EQ(recorder_.events.front(), "run start 4 seed 42");
    EXPECT_EQ(starts, (Events{"delta", "beta", "gamma", "alpha"}));
}

// Only tests that really run are repeated: two attempts each of a and b, plus the ignored test and
// the benchmark once, make 2 * 2 + 1 + 1 = 6. Repeated attempts get a "#n" suffix, and only those
// two tests appear in summary.repeats.
TEST_F(RunLoop, RepeatRunsEachTestThatRunsAsManyAttemptsAndCountsThem) {
    parameters_.repeat = RepeatSetting{2, false};
    options_.run_benchmarks = true;
    const auto outcome = run({entry("a::passes", &passes), entry("b::fails", &fails),
                              entry("c::ignored", &passes, {}, true), entry("d::bench", &counted_bench)},
                             true);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(recorder_.events,
              (Events{"run start 6", "start a::passes #1", "log a::passes #1 ok", "result a::passes #1 ok",
                      "start a::passes #2", "log a::passes #2 ok", "result a::passes #2 ok", "start b::fails #1",
                      "log b::fails #1 failed", "result b::fails #1 failed", "start b::fails #2",
                      "log b::fails #2 failed", "result b::fails #2 failed", "start c::ignored",
                      "log c::ignored ignored", "result c::ignored ignored", "start d::bench", "log d::bench bench",
                      "result d::bench bench", "finish"}));
    const RunSummary& summary = recorder_.final_summary;
    EXPECT_EQ(summary.total, 6u);
    ASSERT_EQ(summary.repeats.size(), 2u);
    EXPECT_EQ(summary.repeats[0].name, "a::passes");
    EXPECT_EQ(summary.repeats[0].passed, 2u);
    EXPECT_EQ(summary.repeats[0].attempts, 2u);
    EXPECT_EQ(summary.repeats[1].name, "b::fails");
    EXPECT_EQ(summary.repeats[1].passed, 0u);
    EXPECT_EQ(summary.repeats[1].attempts, 2u);
}

TEST_F(RunLoop, UntilFailStopsStartingAtTheFirstFailureAndCountsWhatRan) {
    struct Row {
        std::uint64_t threads;
        int failing_call;
    };
    // Rows are thread count and failing call. {4, 1} fails on the very first call, when up to
    // three other attempts may already be running.
    for (const Row row : {Row{1, 3}, Row{2, 3}, Row{4, 1}}) {
        SCOPED_TRACE(row.threads);
        recorder_ = {};
        options_.test_threads = row.threads;
        options_.run_benchmarks = true;
        parameters_.repeat = RepeatSetting{until_fail_attempts, true};
        calls_until_failure = row.failing_call;
        // SetUp runs once for the whole case, not per row, so the counters are set again here.
        bench_calls = 0;
        const auto outcome = run({entry("a::fails_on_a_call", &fails_when_counted_down),
                                  entry("b::passes", &passes), entry("c::bench", &counted_bench)});
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->success);
        EXPECT_FALSE(outcome->abandoned_threads);
        ASSERT_FALSE(recorder_.events.empty());
        // The announcement counts all planned attempts of a and b plus one benchmark. The final
        // total below is cut down to what actually started.
        EXPECT_EQ(recorder_.events.front(), "run start " + std::to_string(2 * until_fail_attempts + 1));
        // Every attempt started is reported, and none starts after the failure.
        std::size_t started = 0;
        std::size_t reported = 0;
        for (const std::string& event : recorder_.events) {
            started += event.starts_with("start ") ? 1 : 0;
            reported += event.starts_with("result ") ? 1 : 0;
            // The attempts of a come ahead of those of b, and the run stops among them, so b must
            // not start at all.
            EXPECT_FALSE(event.starts_with("start b::")) << event;
        }
        const RunSummary& summary = recorder_.final_summary;
        EXPECT_EQ(started, reported);
        EXPECT_EQ(summary.total, started);
        EXPECT_EQ(summary.failed, 1u);
        EXPECT_EQ(summary.passed + summary.failed, started);
        // Concurrently, attempts that started before the failure was reported finish too.
        if (row.threads == 1) {
            EXPECT_EQ(started, static_cast<std::size_t>(row.failing_call));
        } else {
            // Other attempts may have started by the time the failure is reported, so the failing
            // call is only a lower bound.
            EXPECT_GE(started, static_cast<std::size_t>(row.failing_call));
        }
        ASSERT_EQ(summary.repeats.size(), 1u);
        EXPECT_EQ(summary.repeats[0].attempts, started);
        EXPECT_EQ(bench_calls, 0);
    }
}

/// Another process as a script: each list it is handed is recorded, and the
/// script's events for that list (one set per list, in turn) arrive at once.
class ScriptedRemote : public RemoteRun {
public:
    // Steps name tests instead of giving ids, because ids are known only once a list is handed
    // over. The outcome matters for Finished alone.
    struct Step {
        RemoteEvent::Kind kind;
        std::string name;
        TestOutcome outcome = Passed{};
    };
    using Script = std::vector<std::vector<Step>>;

    ScriptedRemote(Script script, Recorder& recorder) : script_(std::move(script)), recorder_(recorder) {}

    // Records the list as text, such as "list a@2 c@1 last", where the number is the attempt to
    // start from, then queues the script's events for it. Nothing is executed, so outcomes come
    // from the script whatever the bodies would do.
    void run_list(std::vector<Listed> tests, const ListSettings& settings) override {
        std::string list = "list";
        for (const Listed& listed : tests) {
            list += " " + listed.test->entry.desc.name + "@" + std::to_string(listed.attempt);
            // A later list replaces the entry of the same name, and tests from earlier lists stay
            // known. The shared pointer keeps each one alive for lookups.
            by_name_[listed.test->entry.desc.name] = listed.test;
        }
        list += settings.last ? " last" : "";
        lists.push_back(list);
        (void)recorder_.record(list);
        // The list was pushed just above, so size() is its number counted from 1: the second list
        // reads script_[1], and a list past the script's end queues no events.
        if (lists.size() > script_.size()) return;
        for (const Step& step : script_[lists.size() - 1]) {
            // A lost list concerns no single test, so it gets id 0 and no completion, and its name
            // is not looked up.
            if (step.kind == RemoteEvent::Kind::ListLost) {
                events_.push_back({step.kind, 0, std::nullopt});
                continue;
            }
            const std::shared_ptr<const TestToRun>& test = by_name_.at(step.name);
            RemoteEvent event{step.kind, test->id, std::nullopt};
            if (step.kind == RemoteEvent::Kind::Finished) {
                event.completion = TestCompletion{test->id, test->entry.desc, step.outcome, Duration(1), ""};
            }
            events_.push_back(std::move(event));
        }
    }
    // Hands out queued events first in, first out. When none is left and a time limit was given,
    // it returns empty at once instead of waiting for the limit.
    std::optional<RemoteEvent> next_event(std::optional<Clock::time_point> until) override {
        // Waiting without a limit for an event the script does not have would never end.
        if (events_.empty() && !until) std::abort();
        if (events_.empty()) return std::nullopt;
        RemoteEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
    }
    // No case here expects the run to end this way, so reaching it aborts instead of passing
    // unnoticed.
    [[noreturn]] void end_stopped(int) override { std::abort(); }

    std::vector<std::string> lists;

private:
    Script script_;
    Recorder& recorder_;
    std::map<std::string, std::shared_ptr<const TestToRun>> by_name_;
    std::deque<RemoteEvent> events_;
};

using Kind = RemoteEvent::Kind;

// The list is recorded before "run start 3", so the other process can begin early. b's body would
// pass, yet it is reported with "boom", which shows that the outcome is taken from the events.
TEST_F(RunLoop, ARemoteListIsReportedAsItsEventsTellAndHandedOverBeforeTheRunStarts) {
    options_.test_threads = 2;
    ScriptedRemote remote({{{Kind::Started, "a"}, {Kind::Started, "b"}, {Kind::Finished, "a"}, {Kind::Started, "c"},
                            {Kind::Finished, "b", FailedWithMessage{"boom"}}, {Kind::Finished, "c"}}},
                          recorder_);
    parameters_.remote = &remote;
    const auto outcome = run({entry("a", &passes), entry("b", &passes), entry("c", &passes)});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(recorder_.events, (Events{"list a@1 b@1 c@1 last", "run start 3", "start a", "start b", "result a ok",
                                        "start c", "result b failed: boom", "result c ok", "finish"}));
}

// A second list must carry only unfinished work. In the retries row it resumes a at attempt 2,
// drops b and keeps c at attempt 1, for a total of 3. In the until-fail row a's failure rules out
// c, so only b goes again and the total is 2.
TEST_F(RunLoop, ALostListGoesAgainWithWhatIsLeftAtTheAttemptReached) {
    struct Row {
        const char* name;
        bool until_fail;
        ScriptedRemote::Script script;
        Events lists;
        Events started;
    };
    const Row rows[] = {
        // a failed once and runs again as its second attempt; b finished; c never started.
        {"retries",
         false,
         {{{Kind::Started, "a"}, {Kind::Started, "b"}, {Kind::Finished, "a", Failed{}}, {Kind::Started, "a"},
           {Kind::Finished, "b"}, {Kind::ListLost, ""}},
          {{Kind::Started, "a"}, {Kind::Started, "c"}, {Kind::Finished, "a"}, {Kind::Finished, "c"}}},
         {"list a@1 b@1 c@1 last", "list a@2 c@1 last"},
         {"a", "b", "c"}},
        // After a failure under until-fail, only what had started goes again.
        {"until-fail",
         true,
         {{{Kind::Started, "a #1"}, {Kind::Started, "b #1"}, {Kind::Finished, "a #1", Failed{}}, {Kind::ListLost, ""}},
          {{Kind::Started, "b #1"}, {Kind::Finished, "b #1"}}},
         {"list a #1@1 b #1@1 c #1@1 last", "list b #1@1 last"},
         {"a #1", "b #1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder_ = {};
        options_.test_threads = 2;
        // The rows use one feature each: a single retry, or until-fail with one attempt, which is
        // what gives the names their "#1". Both are assigned every time so that neither carries
        // over.
        parameters_.retries = row.until_fail ? std::nullopt : std::optional<std::uint32_t>(1);
        parameters_.repeat = row.until_fail ? std::optional(RepeatSetting{1, true}) : std::nullopt;
        ScriptedRemote remote(row.script, recorder_);
        parameters_.remote = &remote;
        const auto outcome = run({entry("a", &passes), entry("b", &passes), entry("c", &passes)});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(remote.lists, row.lists);
        // Each test that started is reported started once, and finished once.
        for (const std::string& name : row.started) {
            EXPECT_EQ(std::count(recorder_.events.begin(), recorder_.events.end(), "start " + name), 1) << name;
        }
        const RunSummary& summary = recorder_.final_summary;
        EXPECT_EQ(summary.passed + summary.failed, summary.total);
        EXPECT_EQ(summary.total, row.started.size());
    }
}

}  // namespace
}  // namespace orrin
