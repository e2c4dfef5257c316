/*
 * Replaces sharding by position with a plan balanced on recorded test durations.
 * with_recorded_durations settles the thread count, has plan_shard work out the plan and prints
 * its note on standard error. The plan travels in the options as shard_plan; without a shard or a
 * durations file the options pass through unchanged.
 */
#include "runner/build_engine/duration_shards.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "runner/build_engine/recorded_durations.h"
#include "runner/execution/concurrency.h"
#include "runner/reports/report_text.h"
#include "runner/selection/balanced_shards.h"
#include "runner/selection/selection.h"
#include "runtime/capture.h"

namespace orrin {

std::expected<PlannedShard, std::string> plan_shard(RunOptions options, const EngineSettings& settings,
                                                    std::span<const TestEntry> registry, std::uint64_t threads) {
    if (!options.shard || !settings.test_durations) return PlannedShard{std::move(options), std::nullopt};
    const std::string& path = *settings.test_durations;
    // Set before the records are looked at, so a run that falls back to positions below still
    // records durations.
    options.record_durations = true;
    std::expected<RecordedDurations, std::string> recorded = read_recorded_durations(path);
    if (!recorded) return std::unexpected(std::move(recorded.error()));

    // Costs are taken over the whole selection: the shards can only divide the tests between them
    // if each process plans from the same full list, not from its own share.
    RunOptions unsharded = options;
    unsharded.shard.reset();
    unsharded.shard_plan.reset();
    const std::vector<SelectedEntry> selected = select_tests(unsharded, registry);
    const std::vector<TestCost> costs = recorded_costs(*recorded, selected);
    // Also true for an empty selection. The shard setting stays in place, so the run goes on with
    // only a warning.
    if (std::none_of(costs.begin(), costs.end(), [](const TestCost& cost) { return cost.recorded.has_value(); })) {
        return PlannedShard{std::move(options), "warning: ORRIN_TEST_DURATIONS: " + path +
                                                    " records no duration of a selected test; shards are taken by position"};
    }

    std::vector<BalancedShard> shards = balance_shards(costs, options.shard->count, threads);
    Duration slowest{0};
    for (const BalancedShard& shard : shards) slowest = std::max(slowest, shard.predicted);
    // The index counts from 0 and must be below the shard count, as it is not checked here.
    BalancedShard& own = shards[options.shard->index];
    std::optional<std::string> note;
    if (options.list) {
        note = "predicted: shard " + decimal(options.shard->index) + " of " + decimal(options.shard->count) + " runs " +
               decimal(own.positions.size()) + (own.positions.size() == 1 ? " test in " : " tests in ") + format_test_time(own.predicted) + " on " +
               decimal(threads) + (threads == 1 ? " thread" : " threads") + " (slowest shard: " +
               format_test_time(slowest) + ")";
    }
    // Moves the positions out of `own`, so the note above has to read their number first.
    options.shard_plan = std::make_shared<const std::vector<std::uint64_t>>(std::move(own.positions));
    return PlannedShard{std::move(options), std::move(note)};
}

std::uint64_t planned_threads(const RunOptions& options, const std::optional<std::string>& threads_setting) {
    if (options.test_threads) return *options.test_threads;
    if (threads_setting) {
        // A setting that does not parse is passed over without a message, and planning assumes one
        // thread.
        if (const std::optional<std::uint64_t> count = parse_thread_count(*threads_setting)) return *count;
    }
    return 1;
}

std::expected<RunOptions, std::string> with_recorded_durations(RunOptions options, const EngineSettings& settings,
                                                               std::span<const TestEntry> registry,
                                                               const std::optional<std::string>& threads_setting) {
    // Worked out before the next line moves `options` away.
    const std::uint64_t threads = planned_threads(options, threads_setting);
    std::expected<PlannedShard, std::string> planned = plan_shard(std::move(options), settings, registry, threads);
    if (!planned) return std::unexpected(std::move(planned.error()));
    if (planned->note) eprint(*planned->note + "\n");
    return std::move(planned->options);
}

}  // namespace orrin
