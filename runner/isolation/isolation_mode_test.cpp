/*
 * Checks that an absent setting and the three mode names give their modes, and that other text is
 * refused with a message quoting it.
 */
#include "runner/isolation/isolation_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrin {
namespace {

TEST(IsolationModeSetting, NamesOneOfThreeModes) {
    struct Case {
        std::optional<std::string> value;
        IsolationMode mode;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, IsolationMode::Thread},
                                           {"thread", IsolationMode::Thread},
                                           {"restart", IsolationMode::Restart},
                                           {"process", IsolationMode::Process}}) {
        EXPECT_EQ(isolation_mode_setting(c.value), c.mode) << c.value.value_or("(unset)");
    }
}

TEST(IsolationModeSetting, RefusesAnythingElse) {
    // Covers set but empty, wrong case, a trailing space, and a byte that is not valid UTF-8 and
    // must come back unchanged.
    for (const std::string value : {"", "Thread", "fork", "restart ", "\xff"}) {
        const auto mode = isolation_mode_setting(value);
        // Stops the test here, because error() must not be read while a mode is held.
        ASSERT_FALSE(mode.has_value()) << value;
        EXPECT_EQ(mode.error(), "ORRIN_TEST_ISOLATION is `" + value + "`, should be one of thread, restart, process.");
    }
}

}  // namespace
}  // namespace orrin
