/*
 * Checks read_setting against a lookup backed by a map, so the process environment plays no part.
 */
#include "runtime/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace orrin {
namespace {

TEST(ReadSetting, CountsAValueThatIsNotUtf8AsAbsent) {
    // std::less<> lets find take a string_view without building a string. The byte fe occurs
    // nowhere in valid UTF-8, and EMPTY must stay distinct from a missing name.
    const std::map<std::string, std::string, std::less<>> values{{"GOOD", "x"}, {"EMPTY", ""}, {"BAD", "\xfe"}};
    const EnvironmentLookup environment = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(read_setting(environment, "GOOD"), "x");
    EXPECT_EQ(read_setting(environment, "EMPTY"), "");
    EXPECT_EQ(read_setting(environment, "BAD"), std::nullopt);
    EXPECT_EQ(read_setting(environment, "MISSING"), std::nullopt);
}

}  // namespace
}  // namespace orrin
