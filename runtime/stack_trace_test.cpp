/*
 * Captures real stacks, on the test's thread and on a started one, and checks the text rendered
 * from them. Most expectations look for function names and file paths, so the test program needs
 * its debug information; made-up addresses cover frames that resolve to nothing.
 */
#include "runtime/stack_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/thread.h"

namespace orrin {
namespace {

// noinline gives the helper a frame to look for, and the asm after capture() keeps that call from
// becoming a tail call that would drop the frame.
__attribute__((noinline)) StackTrace capture_in_helper() {
    StackTrace trace = StackTrace::capture();
    asm volatile("" ::: "memory");
    return trace;
}

TEST(StackTraceTest, FullTraceNamesFunctionsFilesAndLines) {
    const std::string text = capture_in_helper().render(TraceStyle::Full);
    // The number is padded to four columns, and the "o" starts "orrin::", so the first frame has a
    // name rather than a hex address.
    EXPECT_EQ(text.substr(0, 7), "   0: o") << text;
    EXPECT_NE(text.find("capture_in_helper()\n             at "), std::string::npos) << text;
    EXPECT_NE(text.find("runtime/stack_trace_test.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find("StackTraceTest_FullTraceNamesFunctionsFilesAndLines_Test::TestBody"), std::string::npos);
    EXPECT_EQ(text.find("StackTrace::capture"), std::string::npos) << "capture() leaves itself out\n" << text;
}

TEST(StackTraceTest, SkipLeavesOutInnerFrames) {
    // The lambda calls capture() directly, so a skip of 1 leaves out its frame and keeps the test
    // body's.
    const std::string text = [] { return StackTrace::capture(1).render(TraceStyle::Full); }();
    EXPECT_EQ(text.find("{lambda()#1}"), std::string::npos) << text;
    EXPECT_NE(text.find("SkipLeavesOutInnerFrames"), std::string::npos) << text;
}

TEST(StackTraceTest, ShortTraceStopsAtTheBoundary) {
    std::string short_text;
    std::string full_text;
    auto handle = start_thread({"traced", 0}, [&] {
        const StackTrace trace = capture_in_helper();
        short_text = trace.render(TraceStyle::Short);
        full_text = trace.render(TraceStyle::Full);
    });
    ASSERT_TRUE(handle);
    // The new thread writes both strings, so they may be read only after the join.
    handle->join();
    EXPECT_NE(short_text.find("capture_in_helper()"), std::string::npos) << short_text;
    EXPECT_EQ(short_text.find("run_with_trace_boundary"), std::string::npos) << short_text;
    EXPECT_EQ(short_text.find("thread_entry"), std::string::npos) << short_text;
    EXPECT_EQ(short_text.find("std::"), std::string::npos) << short_text;
    EXPECT_NE(full_text.find("orrin::run_with_trace_boundary"), std::string::npos) << full_text;
    EXPECT_LT(short_text.size(), full_text.size());
}

TEST(StackTraceTest, UnknownAddressesRenderWithoutCrashing) {
    // The last value has all bits set, which capture() would drop but from_program_counters()
    // keeps; its sixteen f digits assume 64-bit addresses.
    const StackTrace trace = StackTrace::from_program_counters({0x1, 0xdeadbeef, ~std::uintptr_t{0}});
    for (const TraceStyle style : {TraceStyle::Short, TraceStyle::Full}) {
        const std::string text = trace.render(style);
        EXPECT_EQ(text, "   0: 0x1\n   1: 0xdeadbeef\n   2: 0xffffffffffffffff\n");
    }
    EXPECT_EQ(StackTrace().render(TraceStyle::Full), "");
}

}  // namespace
}  // namespace orrin
