/*
 * Runs short shell scripts as real child processes and checks what run_child_process hands back:
 * how the child ended and the exact bytes it wrote to each stream. Scripts go through shell(),
 * whose environment holds PATH alone, so a test that needs another variable adds it to the
 * request. A program that cannot be started gives an error code instead of a result. The text of
 * describe_signal is checked separately, without a child.
 */
#include "runtime/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace orrin {
namespace {

ChildRequest shell(const std::string& script) { return {"/bin/sh", {"sh", "-c", script}, {"PATH=/usr/bin:/bin"}}; }

struct EndCase {
    const char* script;
    ChildEnd end;
    const char* out;
    const char* err;
};

TEST(RunChildProcess, TellsHowTheChildEndedAndWhatItWrote) {
    // The `$MARK` row expects only echo's line break: MARK is not in the request, so a value
    // inherited from elsewhere would show up here. The KILL row requires output written before the
    // signal to be kept.
    const EndCase cases[] = {
        {"echo out; echo err >&2", ExitedWith{0}, "out\n", "err\n"},
        {"echo bad >&2; exit 3", ExitedWith{3}, "", "bad\n"},
        {"kill -ABRT $$", KilledBy{SIGABRT}, "", ""},
        {"printf x; kill -KILL $$", KilledBy{SIGKILL}, "x", ""},
        {"echo \"$MARK\"", ExitedWith{0}, "\n", ""},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = run_child_process(shell(c.script));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->end, c.end);
        EXPECT_EQ(result->out, c.out);
        EXPECT_EQ(result->err, c.err);
    }
}

TEST(RunChildProcess, PassesTheEnvironmentAsGiven) {
    ChildRequest request = shell("printf %s \"$MARK\"");
    request.environment.push_back("MARK=one two");
    const auto result = run_child_process(request);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->out, "one two");
}

// Far more than a pipe holds on either stream: the parent reads both while the
// child writes, so neither side waits on the other.
TEST(RunChildProcess, CollectsLargeOutputsOnBothStreams) {
    // The script finishes with stderr before it touches stdout, so a parent that read stdout to
    // its end first would never get there.
    const auto result = run_child_process(
        shell("head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 700000 /dev/zero | tr '\\0' o; exit 5"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->end, ChildEnd(ExitedWith{5}));
    EXPECT_EQ(result->err, std::string(1000000, 'e'));
    EXPECT_EQ(result->out, std::string(700000, 'o'));
}

TEST(RunChildProcess, AMissingExecutableIsAnError) {
    const auto result = run_child_process({"/nonexistent/program", {"program"}, {}});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::error_code(ENOENT, std::system_category()));
}

TEST(DescribeSignal, NamesTheSignalAndSaysWhatItIs) {
    EXPECT_EQ(describe_signal(SIGABRT), "SIGABRT, Aborted");
    EXPECT_EQ(describe_signal(SIGSEGV), "SIGSEGV, Segmentation fault");
    EXPECT_EQ(describe_signal(999), "signal 999");
}

}  // namespace
}  // namespace orrin
