/*
 * Tests the scheduler in two ways: a driver compares each decision with a brute-force answer over
 * many claim tables, capacities and finishing orders, and hand-written sequences pin down
 * particular cases. The driver keeps its own record of running and started tests, so its expected
 * answer does not rely on the scheduler's state.
 */
#include "runner/execution/conflicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace orrin {
namespace {

TestClaims none() { return {}; }
TestClaims alone() { return {true, {}}; }
TestClaims locks(std::vector<std::string> names) { return {false, std::move(names)}; }

// States the conflict rule pairwise, without the scheduler's counters and held-lock list, so that
// a bookkeeping error there shows up as a difference.
bool conflict(const TestClaims& a, const TestClaims& b) {
    if (a.exclusive || b.exclusive) return true;
    return std::any_of(a.resource_locks.begin(), a.resource_locks.end(), [&](const std::string& lock) {
        return std::find(b.resource_locks.begin(), b.resource_locks.end(), lock) != b.resource_locks.end();
    });
}

/// Runs `claims` through the scheduler with `capacity` processors, finishing a
/// running test chosen by `seed` each step, and checks every decision against
/// the rule worked out by brute force: the test started is the first not yet
/// started that conflicts with none running; nothing starts only when every
/// waiting test conflicts with a running one. Returns the start order.
std::vector<std::size_t> drive(const std::vector<TestClaims>& claims, std::size_t capacity, std::uint32_t seed) {
    ConflictScheduler scheduler(claims);
    std::mt19937 random(seed);
    std::vector<std::size_t> running;
    std::vector<bool> started(claims.size(), false);
    std::vector<std::size_t> order;
    // Continues after the last start until the running tests have finished too, so finish is
    // exercised for each of them. An empty table skips the loop entirely.
    while (!scheduler.all_started() || !running.empty()) {
        while (running.size() < capacity) {
            std::optional<std::size_t> expected;
            // Scans from index 0 each time, so a test passed over earlier is preferred over later
            // ones as soon as its conflict is gone.
            for (std::size_t i = 0; i < claims.size() && !expected; ++i) {
                if (started[i]) continue;
                const bool blocked = std::any_of(running.begin(), running.end(),
                                                 [&](std::size_t r) { return conflict(claims[i], claims[r]); });
                if (!blocked) expected = i;
            }
            // Called even when no test is expected, so a scheduler that starts a conflicting test
            // is caught as well.
            const std::optional<std::size_t> next = scheduler.start_next();
            EXPECT_EQ(next, expected) << "after starting " << ::testing::PrintToString(order);
            // A wrong choice is not recorded, since it would distort the brute-force answers that
            // follow.
            if (!next || next != expected) break;
            started[*next] = true;
            running.push_back(*next);
            order.push_back(*next);
        }
        // Never deadlocks: with nothing running, a test can always start.
        if (running.empty()) {
            EXPECT_TRUE(scheduler.all_started()) << "nothing runs, yet tests wait";
            break;
        }
        // The generator is seeded by the caller, so a failing finishing order can be repeated from
        // the seed in the trace.
        const std::size_t done = std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(random);
        // finish takes the test's index in the table, not its position in the running list, so it
        // is looked up before the entry is erased.
        scheduler.finish(running[done]);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(done));
    }
    EXPECT_EQ(order.size(), claims.size()) << "every test starts once";
    // A set drops repeats, so equal sizes mean that no test was started twice.
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), order.size());
    return order;
}

TEST(ConflictScheduler, FollowsTheRuleOnEveryTableCapacityAndCompletionOrder) {
    struct Case {
        std::string name;
        std::vector<TestClaims> claims;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"no claims", {none(), none(), none(), none()}},
        {"one exclusive among others", {none(), alone(), none(), none(), none()}},
        {"exclusive first and last", {alone(), none(), none(), alone()}},
        {"only exclusive", {alone(), alone(), alone()}},
        {"one lock shared by all", {locks({"db"}), locks({"db"}), locks({"db"}), locks({"db"})}},
        {"lock interleaved with free tests", {locks({"db"}), none(), locks({"db"}), none(), locks({"db"}), none()}},
        {"two locks and both", {locks({"a"}), locks({"b"}), locks({"a", "b"}), locks({"b"}), locks({"a"}), none()}},
        {"locks and exclusive", {locks({"a"}), alone(), locks({"a"}), none(), alone(), locks({"b"}), none()}},
        {"chain of locks", {locks({"a", "b"}), locks({"b", "c"}), locks({"c", "d"}), locks({"d", "a"}), none()}},
    };
    for (const Case& row : cases) {
        for (std::size_t capacity = 1; capacity <= 4; ++capacity) {
            // Different seeds vary which running test finishes first, and so which locks come free
            // first. At capacity 1 there is only one test to finish, so the seed has no effect.
            for (std::uint32_t seed = 0; seed < 20; ++seed) {
                SCOPED_TRACE(row.name + ", " + std::to_string(capacity) + " processors, seed " + std::to_string(seed));
                drive(row.claims, capacity, seed);
            }
        }
    }
}

TEST(ConflictScheduler, WithoutConflictsKeepsTheRunOrderExactly) {
    // The lock names are all different, so no test is ever passed over and the order cannot depend
    // on capacity or on which test finishes first.
    const std::vector<TestClaims> claims = {none(), locks({"a"}), locks({"b"}), none(), locks({"c"})};
    for (std::size_t capacity = 1; capacity <= 3; ++capacity) {
        EXPECT_EQ(drive(claims, capacity, 7), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
}

TEST(ConflictScheduler, AnExclusiveTestWaitsForTheRunningOnesWhileLaterTestsKeepProcessorsBusy) {
    ConflictScheduler scheduler({none(), alone(), none(), none()});
    EXPECT_EQ(scheduler.start_next(), 0u);
    EXPECT_EQ(scheduler.start_next(), 2u);  // the exclusive test cannot start beside test 0
    scheduler.finish(0);
    // Test 2 is still running, so the exclusive test 1 is passed over again and test 3 starts.
    EXPECT_EQ(scheduler.start_next(), 3u);
    EXPECT_EQ(scheduler.start_next(), std::nullopt);
    scheduler.finish(2);
    // Test 3 still runs; the exclusive test needs the running count to reach 0, not merely to
    // drop.
    EXPECT_EQ(scheduler.start_next(), std::nullopt);
    scheduler.finish(3);
    EXPECT_EQ(scheduler.start_next(), 1u);
    EXPECT_EQ(scheduler.start_next(), std::nullopt);  // nothing beside an exclusive test
    // True while test 1 is still running: it says that nothing is left to start, not that all have
    // finished.
    EXPECT_TRUE(scheduler.all_started());
}

TEST(ConflictScheduler, ClaimsOfAnIgnoredTestAreNoneAndRepeatedLocksCountOnce) {
    TestDescriptor desc;
    desc.exclusive = true;
    desc.resource_locks = {"b", "a", "b"};
    const TestClaims runs = claims_of(desc, true);
    EXPECT_TRUE(runs.exclusive);
    // Sorting puts the two "b" entries side by side, which is what lets the duplicate be removed.
    EXPECT_EQ(runs.resource_locks, (std::vector<std::string>{"a", "b"}));
    const TestClaims ignored = claims_of(desc, false);
    EXPECT_FALSE(ignored.exclusive);
    EXPECT_TRUE(ignored.resource_locks.empty());

    // A repeated name must not make a test conflict with itself or leave a lock held.
    desc.exclusive = false;
    ConflictScheduler scheduler({claims_of(desc, true), claims_of(desc, true)});
    EXPECT_EQ(scheduler.start_next(), 0u);
    // Both tests claim "a" and "b", so the second has to wait for the first.
    EXPECT_EQ(scheduler.start_next(), std::nullopt);
    scheduler.finish(0);
    // Succeeds only if finishing test 0 released both names; a second held "b" would block this
    // test for good.
    EXPECT_EQ(scheduler.start_next(), 1u);
}

TEST(ConflictScheduler, GivingUpLeavesTheRunningOnesAndStartsNothingMore) {
    // 0 runs, 1 waits on its lock, 2 and 3 are not reached yet.
    ConflictScheduler scheduler({locks({"db"}), locks({"db"}), none(), none()});
    ASSERT_EQ(scheduler.start_next(), 0u);
    // Test 1 is passed over because test 0 holds "db", which leaves 1 waiting and 3 not reached.
    ASSERT_EQ(scheduler.start_next(), 2u);
    // Counts test 1 from the waiting list and test 3 from the unreached ones; the running tests 0
    // and 2 are not included.
    EXPECT_EQ(scheduler.give_up_waiting(), 2u);
    EXPECT_TRUE(scheduler.all_started());
    scheduler.finish(0);
    // The lock is free again, yet test 1 does not start, because giving up removed it from the
    // waiting list.
    EXPECT_EQ(scheduler.start_next(), std::nullopt);
    // A second call finds nothing left, so no test is counted twice.
    EXPECT_EQ(scheduler.give_up_waiting(), 0u);
}

}  // namespace
}  // namespace orrin
