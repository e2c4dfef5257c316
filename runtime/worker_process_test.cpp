#include "runtime/worker_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string_view>

namespace orrin {
namespace {

TEST(WorkerDescriptors, AreReadBackFromTheMarkersValue) {
    struct Case {
        std::string_view value;
        std::optional<WorkerDescriptors> fds;
    };
    const Case cases[] = {
        {"5,6,7", WorkerDescriptors{5, 6, 7}},
        {"10,11,1000000", WorkerDescriptors{10, 11, 1000000}},
        {"5,6", std::nullopt},
        {"5,6,7,8", std::nullopt},
        {"5,6,", std::nullopt},
        {",6,7", std::nullopt},
        {"5,x,7", std::nullopt},
        {"5,6,1000001", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<WorkerDescriptors> fds = worker_descriptors(c.value);
        ASSERT_EQ(fds.has_value(), c.fds.has_value());
        if (!fds) continue;
        EXPECT_EQ(fds->requests_fd, c.fds->requests_fd);
        EXPECT_EQ(fds->results_fd, c.fds->results_fd);
        EXPECT_EQ(fds->doorbell_fd, c.fds->doorbell_fd);
    }
}

// A ring ends the wait and is used up; a doorbell whose worker end is closed says so.
TEST(Doorbell, ARingIsHeardOnceAndAClosedDoorbellIsNoticed) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    for (int i = 0; i < 3; ++i) ring_doorbell(ends[1]);
    EXPECT_TRUE(wait_for_doorbell(ends[0], -1));
    // Nothing rang since: the wait lasts its time and the doorbell still works.
    EXPECT_TRUE(wait_for_doorbell(ends[0], 1));
    ::close(ends[1]);
    EXPECT_FALSE(wait_for_doorbell(ends[0], -1));
    ::close(ends[0]);
}

}  // namespace
}  // namespace orrin
