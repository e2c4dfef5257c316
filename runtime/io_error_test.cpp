/*
 * Checks the one-line wording of IoError with and without context, and that a system code can be
 * compared with a portable error condition.
 */
#include "runtime/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orrin {
namespace {

TEST(IoErrorTest, Describe) {
    struct Row {
        const char* name;
        IoError error;
        std::string expected;
    };
    const Row rows[] = {
        {"disk full", IoError::from_errno(ENOSPC), "No space left on device (os error 28)"},
        {"broken pipe", IoError::from_errno(EPIPE), "Broken pipe (os error 32)"},
        {"with context", IoError::from_errno(ENOENT, "log.txt"), "log.txt: No such file or directory (os error 2)"},
        {"invalid data", IoError::invalid_data("unknown %-escape 'y'"), "invalid data: unknown %-escape 'y'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.describe(), row.expected);
    }
    // The two sides have different types: the system category maps its own code to the generic
    // condition, so callers can test for a cause without platform numbers.
    EXPECT_EQ(IoError::from_errno(ENOSPC).code, std::errc::no_space_on_device);
}

}  // namespace
}  // namespace orrin
