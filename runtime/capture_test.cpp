/*
 * Checks that output reaches the capture buffer of the thread that writes it, whether through
 * print(), eprint() or the routed standard streams. The target is thread-local and outlasts a test
 * body, so the tests clear it on each thread that set it before they compare the contents.
 */
#include "runtime/capture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "runtime/thread.h"

namespace orrin {
namespace {

TEST(CaptureTest, PrintAndEprintAppendToTheTargetInOrder) {
    install_stream_routing();
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    // Mixing both print functions with all three streams shows that the streams hold nothing back:
    // a delayed write would land out of order.
    print("one ");
    std::cout << "two " << 3 << ' ';
    eprint("four ");
    std::cerr << "five" << std::endl;
    std::clog << "six\n";
    set_capture_target(nullptr);
    EXPECT_EQ(buffer->contents(), "one two 3 four five\nsix\n");
}

TEST(CaptureTest, RoutingIsInstalledOnce) {
    install_stream_routing();
    std::streambuf* routed = std::cout.rdbuf();
    // A second installation would put a new buffer in place, and the pointer would differ.
    install_stream_routing();
    EXPECT_EQ(std::cout.rdbuf(), routed);
}

TEST(CaptureTest, StreamsOfSeveralThreadsLandInTheirOwnBuffers) {
    install_stream_routing();
    constexpr int thread_count = 6;
    constexpr int lines = 200;
    std::vector<CaptureTarget> buffers;
    std::vector<JoinHandle> handles;
    for (int t = 0; t < thread_count; ++t) buffers.push_back(std::make_shared<CaptureBuffer>());
    for (int t = 0; t < thread_count; ++t) {
        auto handle = start_thread({"writer", 0}, [t, buffer = buffers[t]] {
            // Each thread sets its own target, so this test does not depend on inheritance.
            set_capture_target(buffer);
            for (int i = 0; i < lines; ++i) {
                std::cout << "thread " << t << " line " << i << '\n';
                std::cerr << "e" << t << '\n';
            }
            std::cout.flush();
            set_capture_target(nullptr);
        });
        ASSERT_TRUE(handle);
        handles.push_back(std::move(*handle));
    }
    for (JoinHandle& handle : handles) EXPECT_FALSE(handle.join());

    for (int t = 0; t < thread_count; ++t) {
        SCOPED_TRACE(t);
        std::string expected;
        for (int i = 0; i < lines; ++i) {
            expected += "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
            // Both streams of a thread go to the same buffer, so their lines must alternate
            // exactly as written.
            expected += "e" + std::to_string(t) + "\n";
        }
        EXPECT_EQ(buffers[t]->contents(), expected);
    }
}

TEST(CaptureTest, ConcurrentAppendsAreAllKept) {
    auto buffer = std::make_shared<CaptureBuffer>();
    // The threads below set no target themselves: inheritance must be on, and this thread's target
    // set, before they start.
    set_capture_inheritance(true);
    set_capture_target(buffer);
    std::vector<JoinHandle> handles;
    for (int t = 0; t < 4; ++t) {
        auto handle = start_thread({"appender", 0}, [] {
            for (int i = 0; i < 500; ++i) print("ab");
        });
        ASSERT_TRUE(handle);
        handles.push_back(std::move(*handle));
    }
    for (JoinHandle& handle : handles) handle.join();
    set_capture_target(nullptr);
    set_capture_inheritance(false);
    const std::string text = buffer->contents();
    // Four threads, 500 appends each, two bytes per append.
    EXPECT_EQ(text.size(), 4000u);
    // The threads may interleave in any order, but each append holds the buffer's lock, so no "ab"
    // is ever split.
    for (std::size_t i = 0; i < text.size(); i += 2) ASSERT_EQ(text.substr(i, 2), "ab");
}

}  // namespace
}  // namespace orrin
