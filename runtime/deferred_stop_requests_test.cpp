#include "runtime/deferred_stop_requests.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>

namespace orrin {
namespace {

std::atomic<int> received{0};

extern "C" void count_signal(int) { received.fetch_add(1); }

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
            EXPECT_EQ(received.load(), 0);
        }
        EXPECT_EQ(received.load(), 1);
    }
}

TEST_F(CountedStopRequests, AnInnerScopeLeavesTheOuterOneHoldingThemBack) {
    {
        const DeferredStopRequests outer;
        { const DeferredStopRequests inner; }
        ASSERT_EQ(::pthread_kill(::pthread_self(), SIGTERM), 0);
        EXPECT_EQ(received.load(), 0);
    }
    EXPECT_EQ(received.load(), 1);
}

}  // namespace
}  // namespace orrin
