#include "runner/execution/launch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "runner/execution/bench_timer.h"
#include "runner/execution/test_identity.h"
#include "runner/execution/outcome.h"
#include "runner/execution/sections.h"
#include "runner/abnormal_end/run_in_progress.h"
#include "runtime/number.h"
#include "runtime/capture.h"
#include "runtime/current_exception.h"
#include "runtime/debug_text.h"
#include "runtime/stack_trace.h"
#include "runtime/stop.h"
#include "checks/death_checks.h"
#include "checks/skip.h"

namespace orrin {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> live_threads{0};

/// What a launched test needs from the options, copied so that a test thread
/// never refers to the runner's memory.
struct TestSettings {
    bool no_capture = false;
    std::optional<TimeLimits> time_limits;
    bool ensure_time = false;
    bool record_durations = false;
};

TestSettings settings_from(const RunOptions& options) {
    return {options.no_capture, options.time_limits, options.ensure_time, options.record_durations};
}

/// How one run of a body ended: the payload of a stop or a returned failure,
/// nothing when it returned normally; or the reason of a skip.
struct BodyEnd {
    std::optional<StopPayload> payload;
    std::optional<std::string> skip_reason;
};

BodyEnd run_body_once(const TestBody& body, BenchTimer& timer) {
    try {
        TestResult result;
        // Short stack traces end at the test body: the runner's frames below it are left out.
        with_trace_boundary([&] {
            if (const auto* row = std::get_if<RowFunction>(&body)) {
                result = row->call(row->row);
            } else {
                result = std::holds_alternative<TestFunction>(body) ? std::get<TestFunction>(body)()
                                                                    : std::get<BenchFunction>(body)(timer);
            }
        });
        if (!result) return {StopPayload{std::move(result.error())}, std::nullopt};
        return {};
    } catch (const TestSkipped& skipped) {
        return {std::nullopt, skipped.reason()};
    } catch (const Stop& stop) {
        // A stop thrown without raise_stop() has not been reported yet.
        report_escaped_exception(std::current_exception());
        return {StopPayload{stop.message()}, std::nullopt};
    } catch (const std::exception& error) {
        // Never went through the stop reporter: report it in the same shape,
        // at an unknown location.
        report_escaped_exception(std::current_exception());
        return {StopPayload{std::string(error.what())}, std::nullopt};
    } catch (...) {
        rethrow_if_forced_unwind();
        report_escaped_exception(std::current_exception());
        return {StopPayload{NonTextPayload{current_exception_type_name().value_or("unknown")}}, std::nullopt};
    }
}

/// Runs a test body once per leaf of its sections (once when it has none):
/// the first failure stands for the test; a skip ends the runs.
BodyEnd run_body(const TestBody& body, BenchTimer& timer) {
    if (is_benchmark(body)) return run_body_once(body, timer);
    detail::SectionRuns sections;
    BodyEnd first;
    do {
        sections.start_run();
        BodyEnd end = run_body_once(body, timer);
        if (end.skip_reason) {
            if (!first.payload) return end;
            break;
        }
        if (end.payload && !first.payload) first = std::move(end);
    } while (sections.another_run());
    return first;
}

/// Sets the calling thread's capture target for a scope and restores the
/// previous one after it.
class CaptureScope {
public:
    CaptureScope(bool enabled, CaptureTarget target) : enabled_(enabled) {
        if (!enabled_) return;
        previous_ = capture_target();
        set_capture_target(std::move(target));
    }
    ~CaptureScope() { end(); }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

    void end() {
        if (!enabled_) return;
        enabled_ = false;
        set_capture_target(std::move(previous_));
    }

private:
    bool enabled_;
    CaptureTarget previous_;
};

/// A launched test's capture buffer and its running mark, made by the
/// launcher and kept until the test's thread has been joined: a run that ends
/// abnormally names the test and shows its output so far.
struct TestWatch {
    explicit TestWatch(std::shared_ptr<const TestToRun> test_)
        : test(std::move(test_)),
          buffer(std::make_shared<CaptureBuffer>()),
          running(test->entry.desc.name, test->entry.desc.kind, buffer.get()) {}
    // Declared before the mark, which points at the name and the buffer.
    std::shared_ptr<const TestToRun> test;
    std::shared_ptr<CaptureBuffer> buffer;
    RunningTestMark running;
};

TestCompletion run_one_test(const TestSettings& settings, const TestToRun& test, TestWatch& watch) {
    const std::shared_ptr<CaptureBuffer>& buffer = watch.buffer;
    watch.running.run_on_calling_thread();
    CaptureScope capture(!settings.no_capture, buffer);
    const Clock::time_point start = Clock::now();
    BenchTimer timer(BenchTimer::Mode::Once);
    BodyEnd end;
    detail::CurrentTest current(test.entry.desc.name);
    {
        detail::DeathCheckScope death_checks(test.entry.desc.name);
        end = run_body(test.entry.body, timer);
    }
    std::optional<Duration> exec_time;
    if (settings.time_limits || settings.record_durations) {
        exec_time = std::chrono::duration_cast<Duration>(Clock::now() - start);
    }
    if (end.skip_reason) {
        static_cast<void>(current.finish(false));
        capture.end();
        // Reported as an ignored test is, with the skip's reason and no time.
        TestDescriptor desc = test.entry.desc;
        if (!end.skip_reason->empty()) desc.ignore_message = std::move(end.skip_reason);
        return {test.id, std::move(desc), Ignored{.while_running = true}, std::nullopt, buffer->contents()};
    }
    TestOutcome outcome =
        decide_outcome(test.entry.desc, end.payload, settings.time_limits, settings.ensure_time, exec_time);
    if (const auto kept = current.finish(is_failure(outcome))) print("temporary directory kept: " + *kept + "\n");
    capture.end();
    return {test.id, test.entry.desc, std::move(outcome), exec_time, buffer->contents()};
}

TestCompletion run_benchmark(const TestSettings& settings, const TestToRun& test, TestWatch& watch) {
    const std::shared_ptr<CaptureBuffer>& buffer = watch.buffer;
    CaptureScope capture(!settings.no_capture, buffer);
    BenchTimer timer;
    detail::CurrentTest current(test.entry.desc.name);
    const std::optional<StopPayload> payload = run_body_once(test.entry.body, timer).payload;
    if (const auto kept = current.finish(payload.has_value())) print("temporary directory kept: " + *kept + "\n");
    capture.end();
    TestOutcome outcome = Failed{};
    if (!payload) outcome = Benchmarked{timer.samples(), timer.mib_per_second()};
    return {test.id, test.entry.desc, std::move(outcome), std::nullopt, buffer->contents()};
}

std::string describe_start_error(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

/// Says once per process that tests run on the runner's thread: with a stack
/// size the system cannot provide, every test would do so without a word.
void notice_test_on_runner_thread(const std::error_code& error, std::size_t stack_size) {
    static std::atomic<bool> noticed{false};
    if (noticed.exchange(true)) return;
    eprint("warning: a test thread could not be started (" + describe_start_error(error) + ", stack size " +
           std::to_string(stack_size) +
           " bytes); tests without a thread of their own run on the runner's thread\n");
}

}  // namespace

LaunchedTest launch_test(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                         const std::shared_ptr<CompletionQueue>& completions, std::size_t stack_size,
                         const LaunchHooks& hooks) {
    const TestSettings settings = settings_from(options);
    if (test->run_as == RunAs::Ignored) {
        completions->push({test->id, test->entry.desc, Ignored{}, std::nullopt, {}});
        return {};
    }
    auto watch = std::make_shared<TestWatch>(test);
    if (test->run_as == RunAs::Benchmark) {
        completions->push(run_benchmark(settings, *test, *watch));
        return {std::nullopt, std::move(watch)};
    }

    // The thread owns a share of the test and of the queue, and copies of the
    // settings, so that a test abandoned by fail-fast outlives the run safely.
    // Its stack is kept for the next test: every test thread is joined but one
    // that fail-fast abandons.
    ThreadOptions thread_options{
        .name = test->entry.desc.name, .stack_size = stack_size, .reuse_stack = true};
    std::function<void()> task = [settings, test, completions, watch, after = hooks.after_hand_back] {
        struct LiveCount {
            ~LiveCount() { live_threads.fetch_sub(1, std::memory_order_acq_rel); }
        } live_count;
        completions->push(run_one_test(settings, *test, *watch));
        if (after) after();
    };
    live_threads.fetch_add(1, std::memory_order_acq_rel);
    std::expected<JoinHandle, std::error_code> started = start_thread(std::move(thread_options), std::move(task));
    if (started) return {std::move(*started), std::move(watch)};
    live_threads.fetch_sub(1, std::memory_order_acq_rel);

    if (started.error() == std::errc::resource_unavailable_try_again) {
        notice_test_on_runner_thread(started.error(), stack_size);
        completions->push(run_one_test(settings, *test, *watch));
        return {std::nullopt, std::move(watch)};
    }
    raise_stop("failed to spawn thread to run test: " + describe_start_error(started.error()));
}

LaunchedTest launch_test(const RunOptions& options, const TestToRun& test,
                         const std::shared_ptr<CompletionQueue>& completions, std::size_t stack_size,
                         const LaunchHooks& hooks) {
    return launch_test(options, std::make_shared<const TestToRun>(test), completions, stack_size, hooks);
}

void run_test_body_alone(const TestEntry& test) {
    BenchTimer timer(BenchTimer::Mode::Once);
    detail::CurrentTest current(test.desc.name);
    detail::DeathCheckScope death_checks(test.desc.name);
    static_cast<void>(run_body(test.body, timer));
}

std::uint64_t live_test_threads() { return live_threads.load(std::memory_order_acquire); }

std::size_t stack_size_from_setting(std::optional<std::string_view> value) {
    if (!value) return default_test_stack_size;
    const std::expected<std::uint64_t, NumberError> bytes = parse_unsigned_number(*value);
    if (!bytes || !std::in_range<std::size_t>(*bytes)) return default_test_stack_size;
    return std::max(static_cast<std::size_t>(*bytes), test_stack_floor);
}

}  // namespace orrin
