// How well shards balanced by recorded durations do against shards by
// position, predicted with the runner's own partition (balanced_shards.h) for
// suites of 2,000 tests: log-normal durations (sigma 1 and 2) and a heavy
// tail (1 % of the tests 100 times the median). Each figure is a shard set's
// predicted makespan over the lower bound max(total / (shards x threads),
// longest test). With --read FILE, times reading a report of an earlier run,
// matching it to a suite of the same size and planning 4 shards, as a
// sharded run does at start-up.
//
//   perf_shard_simulation
//   perf_shard_simulation --read 10000_tests.xml

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runner/build_engine/recorded_durations.h"
#include "runner/selection/balanced_shards.h"

namespace {

using orrin::Duration;

// names[k] and durations[k] describe the same test; simulate relies on both vectors having the
// same length and order.
struct Suite {
    std::string title;
    std::vector<std::string> names;
    std::vector<Duration> durations;
};

// The generator starts from the same fixed seed on every call, so a suite comes out the same in
// each run and its figures stay comparable.
Suite make_suite(std::string title, int tests, double sigma, bool heavy_tail) {
    std::mt19937_64 draw(2024);
    std::lognormal_distribution<double> log_normal(std::log(1e6), sigma);  // median 1 ms
    Suite suite{std::move(title), {}, {}};
    for (int i = 0; i < tests; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d::case", i);
        suite.names.emplace_back(name);
        double nanoseconds = log_normal(draw);
        // The log-normal value is drawn first even when it is then replaced. About 1 draw in 100
        // becomes 100e6 ns, or 100 ms, so 2,000 tests hold around 20 long ones.
        if (heavy_tail) nanoseconds = draw() % 100 == 0 ? 100e6 : nanoseconds;
        suite.durations.push_back(Duration(static_cast<Duration::rep>(nanoseconds)));
    }
    return suite;
}

// Both ratios put the slowest shard's makespan over the lower bound: 1.0 is ideal, and 1.05 means
// 5 % longer than the bound.
struct Figures {
    double modulo = 0;
    double balanced = 0;
    bool bound_is_one_test = false;
};

// Shards and threads must be at least 1 and some duration must be above zero, because the spread
// and both ratios divide by values made from them.
Figures simulate(const Suite& suite, std::uint64_t shards, std::uint64_t threads) {
    Duration total{0};
    Duration longest{0};
    for (const Duration duration : suite.durations) {
        total += duration;
        longest = std::max(longest, duration);
    }
    const Duration spread = total / static_cast<Duration::rep>(shards * threads);
    // Example: 20 tests of 100 ms plus 1,980 of about 1 ms total about 4 s. On 4 shards of 1
    // thread the spread is about 1 s and sets the bound; on 64 shards of 4 threads it is about 16
    // ms, so the 100 ms test sets it instead.
    const double bound = static_cast<double>(std::max(spread, longest).count());

    Duration modulo{0};
    for (std::uint64_t index = 0; index < shards; ++index) {
        std::vector<Duration> in_order;
        // With 4 shards, shard 1 gets positions 1, 5, 9 and so on. The set is only done when its
        // slowest shard is, hence the maximum below.
        for (std::size_t position = index; position < suite.durations.size(); position += shards) {
            in_order.push_back(suite.durations[position]);
        }
        modulo = std::max(modulo, orrin::predicted_makespan(in_order, threads));
    }

    std::vector<orrin::TestCost> costs;
    for (std::size_t k = 0; k < suite.names.size(); ++k) costs.push_back({suite.names[k], suite.durations[k]});
    Duration balanced{0};
    for (const orrin::BalancedShard& shard : orrin::balance_shards(costs, shards, threads)) {
        // Checked against the order the shard runs in, not taken from the plan.
        std::vector<Duration> in_order;
        // costs was filled in suite order, so a position from the plan also indexes
        // suite.durations.
        for (const std::uint64_t position : shard.positions) in_order.push_back(suite.durations[position]);
        balanced = std::max(balanced, orrin::predicted_makespan(in_order, threads));
    }
    return {static_cast<double>(modulo.count()) / bound, static_cast<double>(balanced.count()) / bound,
            longest >= spread};
}

int simulate_all() {
    const std::vector<Suite> suites = {
        make_suite("log-normal, sigma 1", 2000, 1.0, false),
        make_suite("log-normal, sigma 2", 2000, 2.0, false),
        make_suite("heavy tail: 1 % at 100x", 2000, 0.5, true),
    };
    std::printf("| suite | shards | threads | by position / bound | by durations / bound |\n");
    std::printf("|---|---|---|---|---|\n");
    int missed = 0;
    for (const Suite& suite : suites) {
        for (const std::uint64_t shards : {4, 16, 64}) {
            for (const std::uint64_t threads : {1, 4}) {
                const Figures figures = simulate(suite, shards, threads);
                std::printf("| %s | %llu | %llu | %.3f | %.3f%s |\n", suite.title.c_str(),
                            static_cast<unsigned long long>(shards), static_cast<unsigned long long>(threads),
                            figures.modulo, figures.balanced, figures.bound_is_one_test ? " (bound: one test)" : "");
                // Where the longest test sets the bound, the 5 % limit is not applied: such a row
                // is printed and marked but cannot turn the exit status to 1.
                if (!figures.bound_is_one_test && figures.balanced > 1.05) ++missed;
            }
        }
    }
    std::printf("\n%d case(s) above 1.05 where the bound is not one test's length\n", missed);
    return missed == 0 ? 0 : 1;
}

int time_reading(const std::string& path) {
    std::vector<std::string> names;
    // These are the names perf/orrin_many.cpp registers, so a report of that program can be
    // matched by name.
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%04d::trivial", i);
        names.emplace_back(name);
    }
    std::vector<orrin::TestEntry> registry(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        registry[k].desc.name = names[k];
        registry[k].desc.kind = orrin::TestKind::Unit;
    }
    std::vector<orrin::SelectedEntry> selected;
    // Each entry points into registry, which must therefore not be resized from here on.
    for (const orrin::TestEntry& entry : registry) selected.push_back({&entry, false});

    std::vector<double> milliseconds;
    std::size_t known = 0;
    for (int round = 0; round < 21; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto recorded = orrin::read_recorded_durations(path);
        if (!recorded) {
            std::fprintf(stderr, "%s\n", recorded.error().c_str());
            return 1;
        }
        const std::vector<orrin::TestCost> costs = orrin::recorded_costs(*recorded, selected);
        const auto shards = orrin::balance_shards(costs, 4, 1);
        // The clock stops before the known tests are counted, which keeps that count out of the
        // timing.
        const auto end = std::chrono::steady_clock::now();
        known = static_cast<std::size_t>(
            std::count_if(costs.begin(), costs.end(), [](const orrin::TestCost& c) { return c.recorded.has_value(); }));
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // With 21 sorted rounds, index 21 / 2 = 10 is the exact middle. The known count comes from the
    // last round.
    std::printf("read, matched (%zu of %zu known) and planned 4 shards: median %.2f ms, min %.2f, max %.2f (21 rounds)\n",
                known, names.size(), milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A lone --read without a path leaves argc at 2 and so ends in the usage message with status
    // 2.
    if (argc == 3 && std::string(argv[1]) == "--read") return time_reading(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: perf_shard_simulation [--read JUNIT_OR_JSON]\n");
        return 2;
    }
    return simulate_all();
}
