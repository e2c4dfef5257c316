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

struct Passed {};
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
};

struct Metric {
    double value = 0;
    double noise = 0;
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

/// Counts of a listing.
struct ListingCounts {
    std::uint64_t tests = 0;
    std::uint64_t benchmarks = 0;
    std::uint64_t ignored = 0;
};

}  // namespace orrin
