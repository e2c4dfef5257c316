#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bench_samples.h"
#include "time_limits.h"
#include "test_entry.h"

namespace orrin {

/// A pass; with retries, the attempt that passed and how many the test had
/// (a pass on an attempt after the first is a flaky one).
struct Passed {
    std::uint32_t attempt = 1;
    std::uint32_t attempts = 1;
};

/// A pass that came after failed attempts.
inline bool is_flaky(const Passed& passed) { return passed.attempt > 1; }
struct Failed {};
struct FailedWithMessage {
    std::string message;
};
struct Ignored {
    /// The test ran and skipped itself (orrin::skip); its reason is the
    /// descriptor's ignore_message.
    bool while_running = false;
};
struct Benchmarked {
    BenchSamples samples;
    std::uint64_t mib_per_second = 0;  // 0: no throughput figure
};
struct TimeLimitExceeded {};

using TestOutcome = std::variant<Passed, Failed, FailedWithMessage, Ignored, Benchmarked, TimeLimitExceeded>;

/// Failed, FailedWithMessage and TimeLimitExceeded.
bool is_failure(const TestOutcome& outcome);

/// What a finished test hands back to the run loop.
struct TestCompletion {
    std::uint64_t id = 0;  // sequence number in selection order
    TestDescriptor desc;
    TestOutcome outcome;
    std::optional<Duration> exec_time;  // only when time limits are in force
    std::string captured_output;        // bytes, not necessarily UTF-8
};

struct CapturedResult {
    TestDescriptor desc;
    std::string output;
    /// A failed attempt that was run again: its number and the test's
    /// attempts (0: the test's own result).
    std::uint32_t attempt = 0;
    std::uint32_t attempts = 0;
};

struct Metric {
    double value = 0;
    double noise = 0;
};

/// The attempts of one repeated test (ORRIN_TEST_REPEAT) that finished, and its passes.
struct RepeatCount {
    std::string name;
    std::uint64_t passed = 0;
    std::uint64_t attempts = 0;
};

/// Counters and lists of one run, owned by the runner thread.
struct RunSummary {
    std::uint64_t total = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::uint64_t ignored = 0;
    std::uint64_t measured = 0;
    std::uint64_t filtered_out = 0;
    std::vector<CapturedResult> failures;
    std::vector<CapturedResult> successes;  // filled only when show_output is set
    std::vector<CapturedResult> ignored_tests;
    std::vector<CapturedResult> time_failures;
    std::map<std::string, Metric> metrics;
    std::optional<Duration> elapsed;
    bool show_output = false;
    /// Retries are on (ORRIN_TEST_RETRIES or a test's orrin::retries): the
    /// reports then count the flaky passes.
    bool retries = false;
    /// Passes after failed attempts, also counted as passed.
    std::uint64_t flaky = 0;
    /// Each repeated test, in run order; empty without ORRIN_TEST_REPEAT.
    std::vector<RepeatCount> repeats;
};

/// The counter a finished test goes to.
enum class ResultCounter { Passed, Failed, Ignored, Measured };
/// Failures of every kind count as failed, benchmarks as measured.
ResultCounter counter_of(const TestOutcome& outcome);

/// Counts one finished test: its counter (counter_of), and its list with the captured
/// output (a FailedWithMessage output followed by "note: " and the message), or
/// the metrics of a benchmark.
void count_result(RunSummary& summary, const TestDescriptor& desc, const TestOutcome& outcome,
                  std::string_view captured_output);

/// Keeps a failed attempt that is run again: its output (and message) goes to
/// the failures, titled by attempt, and counts nowhere.
void count_failed_attempt(RunSummary& summary, const TestDescriptor& desc, const TestOutcome& outcome,
                          std::string_view captured_output, std::uint32_t attempt, std::uint32_t attempts);

/// Counts of a listing.
struct ListingCounts {
    std::uint64_t tests = 0;
    std::uint64_t benchmarks = 0;
    std::uint64_t ignored = 0;
};

}  // namespace orrin
