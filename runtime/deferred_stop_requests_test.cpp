#include "runtime/deferred_stop_requests.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace orrin {
namespace {

std::atomic<int> received{0};

extern "C" void count_signal(int) { received.fetch_add(1); }

/// The count once `expected` signals have come in, or after a second. A
/// sanitizer's runtime may hand a signal over at its next call rather than at once.
int received_after_waiting_for(int expected) {
    for (int i = 0; i < 1000 && received.load() < expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return received.load();
}

/// Counts SIGTERM and SIGINT instead of ending the process, for one test.
class CountedStopRequests : public ::testing::Test {
protected:
    void SetUp() override {
        received = 0;
        previous_term_ = std::signal(SIGTERM, count_signal);
        previous_int_ = std::signal(SIGINT, count_signal);
    }
    void TearDown() override {
        std::signal(SIGTERM, previous_term_);
        std::signal(SIGINT, previous_int_);
    }

private:
    void (*previous_term_)(int) = nullptr;
    void (*previous_int_)(int) = nullptr;
};

TEST_F(CountedStopRequests, WaitUntilTheScopeEnds) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        received = 0;
        {
            const DeferredStopRequests deferred;
            ASSERT_EQ(::pthread_kill(::pthread_self(), signal), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(received.load(), 0);
        }
        EXPECT_EQ(received_after_waiting_for(1), 1);
    }
}

TEST_F(CountedStopRequests, AnInnerScopeLeavesTheOuterOneHoldingThemBack) {
    {
        const DeferredStopRequests outer;
        { const DeferredStopRequests inner; }
        ASSERT_EQ(::pthread_kill(::pthread_self(), SIGTERM), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(received.load(), 0);
    }
    EXPECT_EQ(received_after_waiting_for(1), 1);
}

}  // namespace
}  // namespace orrin
