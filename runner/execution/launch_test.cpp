/*
 * Drives launch_test with small test bodies and checks the completion each one yields. The bodies
 * return, stop, throw, skip, open sections or use a bench timer, and some leave traces in shared
 * globals. The fixture launches a body, waits on the queue, joins the thread if there is one, and
 * hands the completion to the test, which compares outcome, captured output, time and thread.
 * Start failures are injected through a process-wide switch that has to be reset afterwards. A
 * separate table covers the parsing of the stack size setting.
 */
#include "runner/execution/launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "runner/execution/bench_timer.h"
#include "runner/abnormal_end/capture_guards.h"
#include "runtime/capture.h"
#include "runtime/stop.h"
#include "checks/check_failure.h"
#include "checks/checks.h"
#include "runner/execution/sections.h"

namespace orrin {
namespace {

// Atomic because bodies raise it on their own threads, and the test that detaches its thread reads
// it without a join.
std::atomic<int> body_calls{0};
std::string seen_thread_name;  // written by the test's thread before it hands back
// SetUp does not reset this one, so it means something only after counts_and_passes has run in the
// same test.
std::thread::id seen_thread_id;

TestResult counts_and_passes() {
    ++body_calls;
    seen_thread_name = current_thread_name();
    seen_thread_id = std::this_thread::get_id();
    return {};
}

TestResult prints_everywhere() {
    std::cout << "cout line" << std::endl;
    print("print line\n");
    eprint("eprint line\n");
    std::expected<JoinHandle, std::error_code> child =
        start_thread({"helper", 0}, [] { print("from the test's own thread\n"); });
    // Joined before the body returns: run_one_test copies the buffer soon afterwards, and a line
    // printed later would be missing from the completion.
    if (child) child->join();
    return {};
}

TestResult stops() { raise_stop("check failed here"); }

TestResult returns_error() { return std::unexpected(std::string("the body returned an error")); }

// Derives from std::exception but is no Stop, so run_body_once turns its what() into a text
// payload that an expected message can match.
TestResult throws_runtime_error() { throw std::runtime_error("exploded"); }

// Falls through to the catch-all handler, which keeps only the type name as a NonTextPayload; the
// value 42 is lost to the outcome decision.
TestResult throws_int() { throw 42; }

TestResult skips() {
    print("before the skip\n");
    skip("no device attached");
}

// The failed expectation is recorded, not thrown, so the body goes on and has to return it itself.
// That return comes before skip(), so run_body_once sees an error result and no TestSkipped.
TestResult fails_an_expectation_then_skips() {
    ExpectationScope expectations;
    expect_true(false, "expected first");
    if (expectations.first_failure()) return std::unexpected(*expectations.first_failure());
    skip("never reached");
}

/// Three leaves, the second failing: every leaf runs, the first failure stands.
TestResult leaves_with_a_failure() {
    // Stands outside the sections, so it is printed again in each of the three runs: the body
    // restarts from its top for every leaf.
    print("top\n");
    ORRIN_SECTION("a") { print("a\n"); }
    ORRIN_SECTION("b") { raise_stop("b fails"); }
    ORRIN_SECTION("c") { print("c\n"); }
    return {};
}

// The first run fails in "a" and the second skips in "b". run_body already holds a failure by
// then, so it leaves its loop and returns that failure, not the skip.
TestResult leaves_then_a_skip() {
    ORRIN_SECTION("a") { raise_stop("a fails"); }
    ORRIN_SECTION("b") { skip("b skips"); }
    return {};
}

// As a plain test this gets a timer in Once mode, so body_calls tells whether the closure ran a
// single time or was measured.
TestResult bench_as_plain(BenchTimer& timer) {
    timer.iter([] { ++body_calls; });
    return {};
}

TestResult bench_stops(BenchTimer&) { raise_stop("bench broke"); }

TestResult bench_measures(BenchTimer& timer) {
    print("bench output\n");
    // Gives the timer a byte count, from which the throughput checked by the benchmark test is
    // worked out.
    timer.set_bytes(64);
    timer.iter([] {});
    return {};
}

// Body and run_as are set independently, which lets a benchmark body run as a plain test or be
// ignored. The default id 7 is the one the first test expects back in its completion.
TestToRun make_test(std::string name, TestBody body, ShouldPanicMode mode = {}, std::uint64_t id = 7,
                    RunAs run_as = RunAs::Test) {
    TestToRun test;
    test.id = id;
    test.run_as = run_as;
    test.entry.desc.name = std::move(name);
    test.entry.desc.kind = TestKind::Unit;
    test.entry.desc.should_panic = std::move(mode);
    test.entry.body = body;
    return test;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed for bodies that write to std::cout: their text has to reach the thread's capture
        // target as print() output does.
        install_stream_routing();
        body_calls = 0;
        seen_thread_name.clear();
    }

    /// Launches and waits for the completion, joining the thread if one started.
    TestCompletion run(const TestToRun& test, bool* thread_started = nullptr) {
        // Only the thread handle is kept; the returned share of the watch goes at the end of this
        // statement. The thread's task holds its own share, so the buffer and the running mark
        // last until it is done.
        std::optional<JoinHandle> handle = launch_test(options_, test, queue_, default_test_stack_size).thread;
        if (thread_started != nullptr) *thread_started = handle.has_value();
        // Blocks until a completion arrives, so it relies on every launch that returns pushing
        // one. Ignored tests, benchmarks and the fallback have pushed theirs before launch_test
        // returns.
        TestCompletion completion = queue_->wait();
        if (handle) handle->join();
        return completion;
    }

    RunOptions options_;
    std::shared_ptr<CompletionQueue> queue_ = std::make_shared<CompletionQueue>();
};

TEST_F(Launch, RunsTheTestOnAThreadNamedAfterIt) {
    bool started = false;
    const TestCompletion completion = run(make_test("suite::named_thread", &counts_and_passes), &started);
    EXPECT_TRUE(started);
    EXPECT_EQ(completion.id, 7u);
    EXPECT_EQ(completion.desc.name, "suite::named_thread");
    EXPECT_TRUE(std::holds_alternative<Passed>(completion.outcome));
    EXPECT_EQ(seen_thread_name, "suite::named_thread");
    EXPECT_NE(seen_thread_id, std::this_thread::get_id());
    EXPECT_FALSE(completion.exec_time);
    EXPECT_EQ(completion.captured_output, "");
}

TEST_F(Launch, IgnoredTestsCompleteWithoutRunning) {
    // Limits are set so that the missing time below comes from the ignored path, not from timing
    // being off.
    options_.time_limits = TimeLimits{};
    for (const TestToRun& test : {make_test("suite::ignored", &counts_and_passes, {}, 7, RunAs::Ignored),
                                  make_test("suite::bench", &bench_measures, {}, 7, RunAs::Ignored)}) {
        SCOPED_TRACE(test.entry.desc.name);
        // Starts as true so that the check below fails unless run() really found no thread.
        bool started = true;
        const TestCompletion completion = run(test, &started);
        EXPECT_FALSE(started);
        EXPECT_TRUE(std::holds_alternative<Ignored>(completion.outcome));
        EXPECT_FALSE(completion.exec_time);
        EXPECT_EQ(completion.captured_output, "");
    }
    EXPECT_EQ(body_calls, 0);
}

TEST_F(Launch, CapturesStreamsPrintsAndThreadsTheTestStarts) {
    install_capture_guards();
    const TestCompletion completion = run(make_test("suite::prints", &prints_everywhere));
    remove_fatal_stop_flush();
    // The order matters too: all four lines land in one buffer, including the one from the helper
    // thread, which set no capture target itself.
    EXPECT_EQ(completion.captured_output,
              "cout line\nprint line\neprint line\nfrom the test's own thread\n");
}

TEST_F(Launch, NoCaptureLeavesTheBufferEmpty) {
    options_.no_capture = true;
    // A body that stops is used because its report would otherwise fill the buffer; with the
    // capture scope disabled, the buffer still exists but receives nothing.
    const TestCompletion completion = run(make_test("suite::stops", &stops));
    EXPECT_TRUE(std::holds_alternative<Failed>(completion.outcome));
    EXPECT_EQ(completion.captured_output, "");
}

TEST_F(Launch, AStopIsCaughtAndItsReportCaptured) {
    const TestCompletion completion = run(make_test("suite::stops", &stops));
    EXPECT_TRUE(std::holds_alternative<Failed>(completion.outcome));
    // rfind with position 0 is a starts-with test: it tries no later position. The text between
    // the parentheses is left unchecked.
    EXPECT_EQ(completion.captured_output.rfind("\nthread 'suite::stops' (", 0), 0u) << completion.captured_output;
    EXPECT_NE(completion.captured_output.find(") panicked at "), std::string::npos);
    EXPECT_NE(completion.captured_output.find(":\ncheck failed here\n"), std::string::npos);
}

TEST_F(Launch, PayloadsReachTheOutcomeDecision) {
    struct Row {
        const char* name;
        TestFunction body;
        ShouldPanicMode mode;
        std::string expected_message;  // empty: the test passes
        std::string expected_in_output;
    };
    // Each row sends a body's ending through decide_outcome under its should_panic mode. For
    // example, throws_int with "42" still fails: the payload holds just the type name `int`, so
    // there is no text to search.
    const std::vector<Row> rows = {
        {"stop message contains the text", &stops, ShouldPanicMode::yes_with_message("failed here"), "",
         "check failed here"},
        {"returned error counts as a stop", &returns_error, ShouldPanicMode::yes_with_message("returned an error"),
         "", ""},
        {"foreign exception is a text payload", &throws_runtime_error, ShouldPanicMode::yes_with_message("xploded"),
         "", "panicked at <unknown location>:\n"},
        {"non-text payload", &throws_int, ShouldPanicMode::yes_with_message("42"),
         "expected panic with string value,\n found non-string value: `int`\n     expected substring: \"42\"",
         "panicked at <unknown location>:\n"},
        {"stop message lacks the text", &stops, ShouldPanicMode::yes_with_message("other"),
         "panic did not contain expected string\n      panic message: \"check failed here\"\n expected "
         "substring: \"other\"",
         ""},
        {"did not stop", &counts_and_passes, ShouldPanicMode::yes(), "test did not panic as expected", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TestCompletion completion = run(make_test("suite::payload", row.body, row.mode));
        if (row.expected_message.empty()) {
            EXPECT_TRUE(std::holds_alternative<Passed>(completion.outcome));
        } else {
            const auto* failed = std::get_if<FailedWithMessage>(&completion.outcome);
            // Has to be fatal, as the next line dereferences the pointer; it also ends the test,
            // leaving later rows unchecked.
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->message, row.expected_message);
        }
        EXPECT_NE(completion.captured_output.find(row.expected_in_output), std::string::npos)
            << completion.captured_output;
    }
}

TEST_F(Launch, ASkipEndsTheTestAsIgnoredWithItsReason) {
    options_.time_limits = TimeLimits{};
    // The mode expects a stop, yet the skip wins: run_one_test returns before decide_outcome,
    // which would otherwise report that the test did not panic.
    const TestCompletion completion = run(make_test("suite::skips", &skips, ShouldPanicMode::yes()));
    const auto* ignored = std::get_if<Ignored>(&completion.outcome);
    ASSERT_NE(ignored, nullptr);
    // Tells a skip from a test that selection ignored, whose Ignored is pushed without this flag.
    EXPECT_TRUE(ignored->while_running);
    EXPECT_EQ(completion.desc.ignore_message, "no device attached");
    EXPECT_EQ(completion.captured_output, "before the skip\n");
    EXPECT_FALSE(completion.exec_time);

    const TestCompletion failed = run(make_test("suite::fails_then_skips", &fails_an_expectation_then_skips));
    EXPECT_TRUE(std::holds_alternative<Failed>(failed.outcome));
}

TEST_F(Launch, EveryLeafSectionRunsAndTheFirstFailureStands) {
    const TestCompletion completion = run(make_test("suite::leaves", &leaves_with_a_failure));
    EXPECT_TRUE(std::holds_alternative<Failed>(completion.outcome));
    const std::string& output = completion.captured_output;
    // The first run prints "top" and "a"; the second prints "top" and then the stop report, which
    // opens with a blank line. The "c" leaf is looked for separately, after the report.
    EXPECT_EQ(output.rfind("top\na\ntop\n\nthread 'suite::leaves' (", 0), 0u) << output;
    EXPECT_NE(output.find(":\nb fails\n"), std::string::npos) << output;
    EXPECT_NE(output.find("top\nc\n"), std::string::npos) << output;

    // A skip after a failed leaf does not hide the failure.
    const TestCompletion skipped = run(make_test("suite::leaves_then_skip", &leaves_then_a_skip));
    EXPECT_TRUE(std::holds_alternative<Failed>(skipped.outcome));
}

TEST_F(Launch, ForeignExceptionsGetAStopShapedReportNamingTheThread) {
    const TestCompletion thrown = run(make_test("suite::throws", &throws_runtime_error));
    EXPECT_TRUE(std::holds_alternative<Failed>(thrown.outcome));
    EXPECT_EQ(thrown.captured_output.rfind("\nthread 'suite::throws' (", 0), 0u) << thrown.captured_output;
    EXPECT_NE(thrown.captured_output.find("panicked at <unknown location>:\n"), std::string::npos);
    EXPECT_NE(thrown.captured_output.find("exploded"), std::string::npos);

    const TestCompletion non_text = run(make_test("suite::throws_int", &throws_int));
    EXPECT_NE(non_text.captured_output.find("`int`"), std::string::npos) << non_text.captured_output;
}

TEST_F(Launch, MeasuresTheTimeOnlyWithTimeLimits) {
    EXPECT_FALSE(run(make_test("suite::untimed", &counts_and_passes)).exec_time);
    options_.time_limits = TimeLimits{};
    // Uses a failing body to show that the time is taken before the outcome is decided, whatever
    // that outcome is.
    const TestCompletion timed = run(make_test("suite::timed", &stops));
    ASSERT_TRUE(timed.exec_time);
    // Zero is allowed because converting to Duration may round a very short run down.
    EXPECT_GE(timed.exec_time->count(), 0);
}

TEST_F(Launch, WouldBlockRunsTheTestOnTheCallingThread) {
    // EAGAIN matches std::errc::resource_unavailable_try_again, the one start error that
    // launch_test answers by running the test itself. The injected failure stays in force until it
    // is set back to 0.
    detail::fail_thread_starts_with(EAGAIN);
    bool started = true;
    const TestCompletion completion = run(make_test("suite::fallback", &counts_and_passes), &started);
    detail::fail_thread_starts_with(0);
    EXPECT_FALSE(started);
    EXPECT_TRUE(std::holds_alternative<Passed>(completion.outcome));
    EXPECT_EQ(seen_thread_id, std::this_thread::get_id());
    // The test ran on this thread, so its capture scope must have put the earlier target back;
    // otherwise the runner's later output would go into the test's buffer.
    EXPECT_EQ(capture_target(), nullptr);
}

TEST_F(Launch, AnyOtherStartFailureStopsTheRunner) {
    detail::fail_thread_starts_with(EPERM);
    auto swallowed = std::make_shared<CaptureBuffer>();
    // raise_stop reports before it throws, so this buffer takes the report and keeps it out of the
    // real output.
    set_capture_target(swallowed);
    std::string message;
    try {
        launch_test(options_, make_test("suite::unstartable", &counts_and_passes), queue_, default_test_stack_size);
    } catch (const Stop& stop) {
        message = stop.message();
    }
    set_capture_target(nullptr);
    detail::fail_thread_starts_with(0);
    EXPECT_EQ(message, "failed to spawn thread to run test: Operation not permitted (os error 1)");
    EXPECT_EQ(body_calls, 0);
    // A deadline of now makes this a poll: the stop is raised before anything is pushed, and a
    // plain wait() would hang here.
    EXPECT_FALSE(queue_->wait_until(CompletionQueue::Clock::now()));
}

TEST_F(Launch, ABenchmarkRunAsATestRunsItsBodyOnceOnItsThread) {
    bool started = false;
    const TestCompletion completion = run(make_test("suite::bench_as_test", &bench_as_plain), &started);
    EXPECT_TRUE(started);
    EXPECT_TRUE(std::holds_alternative<Passed>(completion.outcome));
    EXPECT_EQ(body_calls, 1);
}

TEST_F(Launch, BenchmarksAreMeasuredOnTheCallingThreadWithoutATime) {
    // run_benchmark passes no time even with limits in force, which the exec_time check relies on.
    options_.time_limits = TimeLimits{};
    bool started = true;
    const TestCompletion measured = run(make_test("suite::bench", &bench_measures, {}, 7, RunAs::Benchmark), &started);
    EXPECT_FALSE(started);
    const auto* benchmarked = std::get_if<Benchmarked>(&measured.outcome);
    ASSERT_NE(benchmarked, nullptr);
    EXPECT_GT(benchmarked->samples.max, 0);
    EXPECT_GT(benchmarked->mib_per_second, 0u);
    EXPECT_FALSE(measured.exec_time);
    EXPECT_EQ(measured.captured_output, "bench output\n");

    const TestCompletion broken = run(make_test("suite::bench_stops", &bench_stops, {}, 7, RunAs::Benchmark));
    EXPECT_TRUE(std::holds_alternative<Failed>(broken.outcome));
    EXPECT_NE(broken.captured_output.find("bench broke"), std::string::npos);
    EXPECT_EQ(capture_target(), nullptr);
}

TEST_F(Launch, CompletionsArriveAfterTheLauncherIsGone) {
    // The thread keeps its own share of the queue: the caller may drop its
    // handle and the queue at once.
    std::weak_ptr<CompletionQueue> watched = queue_;
    std::optional<JoinHandle> handle =
        launch_test(options_, make_test("suite::detached", &counts_and_passes), queue_, default_test_stack_size).thread;
    ASSERT_TRUE(handle);
    handle->detach();
    // The loop below cannot see zero too early, because launch_test raises the count before it
    // starts the thread. The count falls only after the completion is pushed, so the body is done
    // by then.
    queue_.reset();
    while (live_test_threads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(body_calls, 1);
}

TEST(MinimumStack, ParsesTheSettingOrFallsBackToTwoMebibytes) {
    struct Row {
        std::optional<std::string_view> value;
        std::size_t expected;
    };
    // The default is 2 * 1024 * 1024 = 2097152 and the floor 256 * 1024 = 262144. "+65536" parses
    // but is raised to the floor, while " 65536" does not parse and gives the default. The twenty
    // nines exceed 64 bits, so they also count as unparsable.
    const std::vector<Row> rows = {
        {std::nullopt, 2097152},  {"4194304", 4194304}, {"+524288", 524288}, {"262144", 262144},
        {"", 2097152},           {"-1", 2097152},      {"1M", 2097152},     {" 65536", 2097152},
        {"0x10000", 2097152},    {"++1", 2097152},     {"99999999999999999999", 2097152},
        // Below the floor that the runner's own failure path needs.
        {"0", 262144},           {"1", 262144},        {"16384", 262144},   {"+65536", 262144},
        {"262143", 262144},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? "`" + std::string(*row.value) + "`" : "absent");
        EXPECT_EQ(stack_size_from_setting(row.value), row.expected);
    }
}

}  // namespace
}  // namespace orrin
