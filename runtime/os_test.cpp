/*
 * Runs write_all_fd against a scripted write call, so that interruptions, short writes and errors
 * happen on demand. Each test loads its answers with script(), which also forgets earlier calls;
 * scripted_write then records what it is offered and gives the next answer. The lists are globals
 * because a WriteCall is a plain function pointer and carries no state.
 */
#include "runtime/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orrin {
namespace {

/// One scripted answer of the write call: what it returns and the errno it leaves.
struct Answer {
    std::int64_t result;
    int error = 0;
};

std::vector<std::string> calls;
std::vector<Answer> answers;

std::int64_t scripted_write(int, const char* data, std::size_t size) {
    calls.emplace_back(data, size);
    // A script that runs out answers "nothing written", which must end the loop too.
    const Answer answer = answers.empty() ? Answer{0} : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    // Set after the vector work above, which could change errno itself.
    errno = answer.error;
    return answer.result;
}

void script(std::vector<Answer> next) {
    calls.clear();
    answers = std::move(next);
}

TEST(WriteAllFd, RetriesInterruptionsAndPartialWrites) {
    script({{-1, EINTR}, {2}, {3}});
    ASSERT_TRUE(write_all_fd(1, "hello", scripted_write).has_value());
    // The interrupted call took nothing, so "hello" is offered again; two bytes then go, and "llo"
    // is left.
    EXPECT_EQ(calls, (std::vector<std::string>{"hello", "hello", "llo"}));
}

TEST(WriteAllFd, PassesErrorsUp) {
    script({{2}, {-1, ENOSPC}});
    const IoResult written = write_all_fd(1, "hello", scripted_write);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, std::error_code(ENOSPC, std::system_category()));
}

TEST(WriteAllFd, AWriteThatTakesNothingEndsInAnError) {
    script({{2}, {0}});
    const IoResult written = write_all_fd(1, "hello", scripted_write);
    ASSERT_FALSE(written.has_value());
    // The script leaves errno at 0, so EIO can only come from write_all_fd.
    EXPECT_EQ(written.error().code, std::error_code(EIO, std::system_category()));
    EXPECT_EQ(written.error().detail, "failed to write whole buffer");
    EXPECT_EQ(calls, (std::vector<std::string>{"hello", "llo"}));
}

TEST(WriteAllFd, NothingToWriteMakesNoCall) {
    script({});
    EXPECT_TRUE(write_all_fd(1, "", scripted_write).has_value());
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace orrin
