#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tag_selection.h"
#include "../records/time_limits.h"
#include "../terminal/color_mode.h"

namespace orrin {

enum class ReportFormat { Pretty, Terse, Json, Junit };
enum class IgnoredMode { Normal, Include, Only };

/// One of `count` shards of the selected tests, as a build engine hands them
/// out: this process runs the tests whose selected position modulo `count` is
/// `index` (index < count).
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

/// Everything the runner does, decided once from the command line and the
/// environment before any test is touched.
struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    /// From ORRIN_TEST_TAGS, never from the command line.
    std::optional<TagSelection> tags;
    IgnoredMode ignored_mode = IgnoredMode::Normal;
    bool exclude_should_panic = false;
    bool run_tests = true;
    bool run_benchmarks = false;
    bool force_run_in_process = false;
    bool fail_fast = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    std::optional<std::uint64_t> test_threads;  // never 0
    ColorMode color = ColorMode::Auto;
    ReportFormat format = ReportFormat::Pretty;
    bool show_output = false;
    std::optional<TimeLimits> time_limits;
    bool ensure_time = false;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    /// Set from the build engine's sharding variables, never from the command line.
    std::optional<Shard> shard;
    /// With recorded durations: the selected positions the shard runs, in run
    /// order (balanced_shards.h), in place of every count-th position.
    std::shared_ptr<const std::vector<std::uint64_t>> shard_plan;
    /// Measure each test's time even without --report-time, for the reports
    /// only (the console shows no times): set when shards are balanced by
    /// durations, so that this run's reports can balance the next one.
    bool record_durations = false;
};

}  // namespace orrin
