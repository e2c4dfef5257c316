/*
 * Checks the queue's arrival order, its behaviour at a deadline, and its use by several pushing
 * threads with one taking thread.
 */
#include "runner/execution/completion_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace orrin {
namespace {

TestCompletion completion(std::uint64_t id) {
    TestCompletion result;
    result.id = id;
    return result;
}

TEST(CompletionQueue, HandsCompletionsBackInArrivalOrder) {
    CompletionQueue queue;
    queue.push(completion(3));
    queue.push(completion(1));
    queue.push(completion(2));
    EXPECT_EQ(queue.wait().id, 3u);
    // The condition is tested before the deadline counts, so an item already queued is returned
    // even though this deadline has passed.
    EXPECT_EQ(queue.wait_until(CompletionQueue::Clock::now())->id, 1u);
    EXPECT_EQ(queue.wait().id, 2u);
}

TEST(CompletionQueue, WaitUntilAPassedDeadlineReturnsAtOnceWhenEmpty) {
    CompletionQueue queue;
    EXPECT_FALSE(queue.wait_until(CompletionQueue::Clock::now() - std::chrono::seconds(1)));
    EXPECT_FALSE(queue.wait_until(CompletionQueue::Clock::now() + std::chrono::milliseconds(5)));
}

TEST(CompletionQueue, ManyProducersOneConsumerKeepEachProducersOrder) {
    CompletionQueue queue;
    constexpr std::uint64_t producers = 4;
    constexpr std::uint64_t per_producer = 200;
    std::vector<std::thread> threads;
    for (std::uint64_t p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p] {
            // Ids encode producer and position: producer 2's item 5 is 2 * 200 + 5 = 405, which
            // the loop below splits back into 2 and 5.
            for (std::uint64_t i = 0; i < per_producer; ++i) queue.push(completion(p * per_producer + i));
        });
    }
    std::map<std::uint64_t, std::uint64_t> next_expected;
    for (std::uint64_t received = 0; received < producers * per_producer; ++received) {
        const std::uint64_t id = queue.wait().id;
        const std::uint64_t producer = id / per_producer;
        // A producer's first lookup creates a zero entry, which matches its first position.
        EXPECT_EQ(id % per_producer, next_expected[producer]);
        next_expected[producer] = id % per_producer + 1;
    }
    for (std::thread& thread : threads) thread.join();
    // All 800 items have been taken, so one handed over twice would show up here.
    EXPECT_FALSE(queue.wait_until(CompletionQueue::Clock::now()));
}

}  // namespace
}  // namespace orrin
