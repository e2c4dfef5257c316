#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "completion_queue.h"
#include "../options/run_options.h"
#include "../selection/selection.h"
#include "../../runtime/thread.h"

namespace orrin {

/// Seam for tests of the launcher and the run loop.
struct LaunchHooks {
    /// Runs on the test's thread right after it handed back its completion.
    std::function<void()> after_hand_back;
};

/// What the caller keeps of a launched test until its thread has been joined
/// (or abandoned): the thread, and the test's watch, which keeps it marked as
/// running, for the hang watchdog and an abnormal end, from its launch until
/// then, thread-local destructors included.
struct LaunchedTest {
    std::optional<JoinHandle> thread;
    std::shared_ptr<void> watch;
};

/// Starts one test as selection decided: an ignored test completes at once
/// without running; a benchmark is measured on the calling thread; a test runs
/// on a thread of its own named after it, with a stack of `stack_size` bytes
/// (see stack_size_from_setting), whose handle is returned with its watch. Every path pushes exactly one
/// completion to `completions`. When the thread cannot be started for lack of
/// resources the test runs on the calling thread; any other start failure stops
/// the runner with "failed to spawn thread to run test: " and the description.
///
/// The thread shares `test` (often a part of the run's list) instead of
/// copying it, so that a test abandoned by fail-fast keeps it alive.
LaunchedTest launch_test(const RunOptions& options, std::shared_ptr<const TestToRun> test,
                                      const std::shared_ptr<CompletionQueue>& completions, std::size_t stack_size,
                                      const LaunchHooks& hooks = {});
/// The same for a test the caller keeps: the thread gets its own copy.
LaunchedTest launch_test(const RunOptions& options, const TestToRun& test,
                                      const std::shared_ptr<CompletionQueue>& completions, std::size_t stack_size,
                                      const LaunchHooks& hooks = {});

/// Runs a test's body on the calling thread as a launched test does (once
/// per leaf of its sections, the death checks it reaches counted), without
/// capture, timing or completion; what escapes it is reported. For the child
/// process of a death check, which runs one test's body up to that check.
void run_test_body_alone(const TestEntry& test);

/// Test threads started by launch_test whose body has not finished yet,
/// including those abandoned by a fail-fast stop.
std::uint64_t live_test_threads();

/// The stack size of a test thread for the value of ORRIN_MIN_STACK: an
/// optional "+" then digits is a number of bytes, raised to test_stack_floor;
/// absent or anything else gives 2 MiB.
std::size_t stack_size_from_setting(std::optional<std::string_view> value);

inline constexpr std::size_t default_test_stack_size = std::size_t{2} * 1024 * 1024;
/// The least stack a test thread gets, whatever ORRIN_MIN_STACK says. A failing
/// test's report with a trace (the first trace of a process reads the debug
/// information) needs between 28 and 32 KiB in a debug build; sanitizer builds
/// need more. The floor leaves room for that and for a small test body.
inline constexpr std::size_t test_stack_floor = std::size_t{256} * 1024;

}  // namespace orrin
