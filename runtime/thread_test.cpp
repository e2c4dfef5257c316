/*
 * Exercises start_thread from the caller's side: names, stack sizes, reuse of stacks and signal
 * stacks, capture inheritance, stop reports and start failures. Most tests let a body write to
 * locals captured by reference and read them after join, which is what orders those writes before
 * the checks. Where a thread may outlive its handle, atomics and a spin loop take the place of
 * join. The fixture resets process state that several tests change, while changes to the capture
 * target and the start-failure seam are undone by the tests themselves.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/capture.h"
#include "runtime/fatal_signals.h"
#include "runtime/runtime_test_support.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

using testing::FakeReportDestination;
using testing::FreshRuntimeDecisions;
using testing::ScopedEnv;

class StartThreadTest : public ::testing::Test {
protected:
    // Runs after each test, even one cut short by a failed ASSERT, so inheritance switched on in a
    // test body does not carry over into the next.
    ~StartThreadTest() override { set_capture_inheritance(false); }
    ScopedEnv backtrace_{"ORRIN_BACKTRACE", std::nullopt};
    FreshRuntimeDecisions fresh_;
    FakeReportDestination destination_;
};

/// The name the OS keeps for the calling thread.
std::string os_thread_name() {
    // The path resolves to whichever thread opens it, so this has to be called on the thread being
    // examined. If the file cannot be opened the result is an empty string.
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

/// The two stacks a thread can start on: the C library's, and one of the
/// runtime's own that is kept for the next such thread.
struct ThreadKind {
    const char* name;
    ThreadOptions options;
};
// Tests copy an entry's options and set the name on the copy; the entry's own name only labels
// failures.
const ThreadKind thread_kinds[] = {
    {"plain", {.name = "", .stack_size = std::size_t{512} * 1024}},
    {"kept stack", {.name = "", .stack_size = std::size_t{512} * 1024, .reuse_stack = true}},
};

TEST_F(StartThreadTest, BodySeesItsFullNameAndTheOsKeeps15Bytes) {
    // Linux keeps 16 bytes for a thread name, the last a terminator, which leaves 15: "tests::"
    // takes 7 and "randomiz" the other 8.
    struct Row {
        std::string name;
        std::string os_name;
    };
    const Row rows[] = {
        {"short", "short"},
        {"tests::randomized_binding_values_follow_logical_slice_order", "tests::randomiz"},
        // "é" takes bytes 15 and 16: the OS name stops before it.
        {"abcdefghijklmn\xc3\xa9z", "abcdefghijklmn"},
    };
    for (const ThreadKind& kind : thread_kinds) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
            std::string seen;
            std::string seen_os;
            ThreadOptions options = kind.options;
            options.name = row.name;
            auto handle = start_thread(options, [&] {
                seen = current_thread_name();
                seen_os = os_thread_name();
            });
            ASSERT_TRUE(handle);
            // A false result means the body returned normally; true would mean it was ended by a
            // stop or an exception.
            EXPECT_FALSE(handle->join());
            EXPECT_EQ(seen, row.name);
            EXPECT_EQ(seen_os, row.os_name);
        }
    }
}

TEST_F(StartThreadTest, UnnamedThreadShowsAsUnnamed) {
    std::string seen;
    auto handle = start_thread({}, [&] { seen = current_thread_name(); });
    ASSERT_TRUE(handle);
    handle->join();
    EXPECT_EQ(seen, "<unnamed>");
}

TEST_F(StartThreadTest, RequestedStackSizeIsUsable) {
    for (const bool reuse : {false, true}) {
        // One size far below any workable stack, one that is no multiple of a page, and one of 4
        // MiB. The body then uses 1024, 50,000 and 2,097,152 bytes respectively.
        for (const std::size_t size : {std::size_t{1}, std::size_t{100'001}, std::size_t{4} << 20}) {
            SCOPED_TRACE(std::to_string(size) + (reuse ? ", kept stack" : ""));
            bool ran = false;
            auto handle = start_thread({.name = "stack", .stack_size = size, .reuse_stack = reuse}, [&] {
                // Most of a stack this size, when the request is above the minimum.
                const std::size_t used = size > (std::size_t{64} << 10) ? size / 2 : 1024;
                std::vector<char> probe(used);
                // Only this allocation lies on the thread's stack, as the vector's elements are on
                // the heap. Filling it touches the whole range, so a stack smaller than requested
                // would fault here.
                char* bytes = static_cast<char*>(__builtin_alloca(used));
                std::fill(bytes, bytes + used, 'x');
                ran = bytes[used - 1] == 'x' && probe.size() == used;
            });
            ASSERT_TRUE(handle) << handle.error().message();
            handle->join();
            EXPECT_TRUE(ran);
        }
    }
}

/// The address of a local of a thread started with a kept stack.
std::uintptr_t stack_address_on_a_kept_stack(const std::function<void()>& then = {}) {
    std::uintptr_t address = 0;
    auto handle = start_thread({.name = "kept", .stack_size = std::size_t{1} << 20, .reuse_stack = true}, [&] {
        // Volatile keeps the local in memory. Threads started through this helper reach it by the
        // same calls, so equal addresses mean the same stack.
        volatile char local = 0;
        address = reinterpret_cast<std::uintptr_t>(&local);
        if (then) then();
    });
    EXPECT_TRUE(handle);
    // A failed start is reported without ending the test, since ASSERT cannot be used in a
    // function that returns a value; the caller then gets 0.
    if (handle) handle->join();
    return address;
}

TEST_F(StartThreadTest, AKeptStackServesTheNextThreadOnlyOnceItsThreadIsJoined) {
    const std::uintptr_t first = stack_address_on_a_kept_stack();
    EXPECT_EQ(stack_address_on_a_kept_stack(), first) << "a joined thread's stack is reused";

    // A thread that still runs on its stack, because its handle was dropped or
    // because it detached itself (so that the join fails): the next thread gets another.
    for (const bool detaches_itself : {false, true}) {
        SCOPED_TRACE(detaches_itself ? "detached itself" : "handle dropped");
        // Held by shared_ptr and captured by value, because the thread goes on using it after its
        // handle is gone.
        struct Shared {
            std::atomic<bool> release{false};
            std::atomic<bool> ended{false};
            std::atomic<std::uintptr_t> address{0};
        };
        const auto shared = std::make_shared<Shared>();
        {
            const ThreadOptions options{
                .name = "still running", .stack_size = std::size_t{1} << 20, .reuse_stack = true};
            auto running = start_thread(options, [shared, detaches_itself] {
                if (detaches_itself) ::pthread_detach(::pthread_self());
                volatile char local = 0;
                // Doubles as the signal that the thread is running on its stack: the test waits
                // for a value other than 0.
                shared->address = reinterpret_cast<std::uintptr_t>(&local);
                while (!shared->release) std::this_thread::yield();
                shared->ended = true;
            });
            ASSERT_TRUE(running);
            while (shared->address == 0) std::this_thread::yield();
            // Has to return while the body still spins, because release is set only further down;
            // a join that really waited would hang the test.
            if (detaches_itself) running->join();
        }
        const std::uintptr_t next = stack_address_on_a_kept_stack();
        const std::uintptr_t running_at = shared->address;
        const std::uintptr_t distance = next > running_at ? next - running_at : running_at - next;
        // Two locals on one 1 MiB stack lie less than that apart, so a greater distance shows two
        // separate stacks.
        EXPECT_GT(distance, std::uintptr_t{1} << 20);
        // Set only after the comparison, so the first thread was still occupying its stack when
        // the next one was started.
        shared->release = true;
        while (!shared->ended) std::this_thread::yield();
    }
}

TEST_F(StartThreadTest, AChildMadeByForkStartsThreadsOnKeptStacks) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a child that starts threads after a multi-threaded fork";
#else
    stack_address_on_a_kept_stack();  // leaves a kept stack and a kept signal stack
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ran = true;
        // Address 0 stands for a failed start and ends the loop. Only the exit status carries the
        // outcome to the parent, as the child's test state is a separate copy.
        for (int k = 0; k < 3 && ran; ++k) ran = stack_address_on_a_kept_stack() != 0;
        ::_exit(ran ? 0 : 1);
    }
    int status = 0;
    pid_t ended = 0;
    // Polls for about 10 seconds at 1 ms a try, so a child stuck on a lock copied in its held
    // state fails the test instead of hanging it. An error from waitpid, -1, also ends the loop
    // and fails the comparison with child.
    for (int tries = 0; tries < 10'000 && ended == 0; ++tries) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended == 0) ::kill(child, SIGKILL);
    ASSERT_EQ(ended, child) << "the child's threads never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

TEST_F(StartThreadTest, AKeptStackTooLargeToMapFailsAsWouldBlock) {
    auto handle = start_thread({.name = "huge", .stack_size = SIZE_MAX, .reuse_stack = true}, [] {});
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), std::errc::resource_unavailable_try_again);
}

TEST_F(StartThreadTest, InheritsCaptureTargetOnlyWhenEnabled) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    for (const bool inherit : {false, true}) {
        SCOPED_TRACE(inherit);
        set_capture_inheritance(inherit);
        CaptureTarget seen;
        auto handle = start_thread({"child", 0}, [&] {
            seen = capture_target();
            // Printed in both rounds, yet the buffer must end up with a single copy: the one from
            // the round that inherits.
            print("from child\n");
        });
        ASSERT_TRUE(handle);
        handle->join();
        EXPECT_EQ(seen, inherit ? buffer : nullptr);
    }
    set_capture_target(nullptr);
    EXPECT_EQ(buffer->contents(), "from child\n");
}

TEST_F(StartThreadTest, JoinTellsWhetherTheBodyStopped) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    set_capture_inheritance(true);
    struct Row {
        const char* name;
        std::function<void()> body;
        bool stopped;
        std::string report;
    };
    const Row rows[] = {
        {"returns", [] {}, false, ""},
        {"raises a stop", [] { raise_stop("checked"); }, true, ") panicked at runtime/thread_test.cpp"},
        {"throws another exception", [] { throw std::runtime_error("boom"); }, true,
         "panicked at <unknown location>:\nboom\n"},
    };
    for (const ThreadKind& kind : thread_kinds) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
            // The buffer keeps growing over the rows, so only the text after this length belongs
            // to the current thread.
            const std::string before = buffer->contents();
            ThreadOptions options = kind.options;
            options.name = "worker";
            auto handle = start_thread(options, row.body);
            ASSERT_TRUE(handle);
            EXPECT_EQ(handle->join(), row.stopped);
            const std::string report = buffer->contents().substr(before.size());
            if (row.report.empty()) {
                EXPECT_EQ(report, "");
            } else {
                // The text between the parentheses after the name varies, so the check stops at
                // the opening one and the row for a raised stop resumes at the closing one.
                EXPECT_NE(report.find("\nthread 'worker' ("), std::string::npos) << report;
                EXPECT_NE(report.find(row.report), std::string::npos) << report;
            }
        }
    }
    set_capture_target(nullptr);
    // With the target inherited, reports go to the capture buffer and none may reach the fixture's
    // destination.
    EXPECT_EQ(destination_.contents(), "");
}

TEST_F(StartThreadTest, SeamMakesStartFailWithChosenError) {
    detail::fail_thread_starts_with(EAGAIN);
    bool ran = false;
    auto would_block = start_thread({"never", 0}, [&] { ran = true; });
    detail::fail_thread_starts_with(EPERM);
    auto refused = start_thread({"never", 0}, [&] { ran = true; });
    // The chosen error stays in force until it is cleared. Clearing it ahead of the assertions
    // keeps a failed one from leaving later tests unable to start threads.
    detail::fail_thread_starts_with(0);

    ASSERT_FALSE(would_block);
    EXPECT_EQ(would_block.error(), std::errc::resource_unavailable_try_again);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error(), std::errc::resource_unavailable_try_again);
    EXPECT_FALSE(ran);

    auto normal = start_thread({"again", 0}, [&] { ran = true; });
    ASSERT_TRUE(normal);
    normal->join();
    EXPECT_TRUE(ran);
}

/// The alternate signal stack of a thread started by start_thread, read on it.
stack_t signal_stack_of_a_started_thread() {
    stack_t stack{};
    // With a null first argument sigaltstack only queries. The setting belongs to the calling
    // thread, hence the call inside the body.
    auto handle = start_thread({"signal stack", 0}, [&] { ::sigaltstack(nullptr, &stack); });
    EXPECT_TRUE(handle);
    if (handle) handle->join();
    return stack;
}

TEST_F(StartThreadTest, EveryThreadHasAnAlternateSignalStackAndTheNextThreadReusesIt) {
    const stack_t first = signal_stack_of_a_started_thread();
    EXPECT_EQ(first.ss_flags & SS_DISABLE, 0);
    EXPECT_NE(first.ss_sp, nullptr);
    // A sanitizer may have given the thread a stack of its own, which it manages.
    if (first.ss_size != alternate_signal_stack_size()) GTEST_SKIP() << "not the runtime's signal stack";
    // The first thread has been joined by now, so its signal stack is free to be handed to this
    // one.
    const stack_t second = signal_stack_of_a_started_thread();
    EXPECT_EQ(second.ss_flags & SS_DISABLE, 0);
    EXPECT_EQ(second.ss_sp, first.ss_sp);
    EXPECT_EQ(second.ss_size, first.ss_size);
}

TEST_F(StartThreadTest, DroppedHandleDetaches) {
    std::atomic<bool> done{false};
    {
        // The body refers to a local of the test, so the wait at the end also keeps that local
        // alive until the detached thread has stored to it.
        auto handle = start_thread({"detached", 0}, [&] { done = true; });
        ASSERT_TRUE(handle);
        EXPECT_TRUE(handle->joinable());
    }
    while (!done) std::this_thread::yield();
}

}  // namespace
}  // namespace orrin
