#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "check_failure.h"

// The negative of assert_true/expect_true: the message says what went wrong.
//
//   orrin::assert_false(queue.empty(), "the queue was drained");

namespace orrin {

inline void assert_false(bool condition, std::string_view message,
                         std::source_location location = std::source_location::current()) {
    if (condition) fail_check(CheckMode::Stop, std::string(message), location);
}
inline void expect_false(bool condition, std::string_view message,
                         std::source_location location = std::source_location::current()) {
    if (condition) fail_check(CheckMode::Record, std::string(message), location);
}

}  // namespace orrin
