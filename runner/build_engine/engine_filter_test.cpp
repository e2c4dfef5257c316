#include "runner/build_engine/engine_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrin {
namespace {

TEST(EngineFilter, SelectsByThePatternSyntaxOfTheEngine) {
    struct Row {
        std::string filter;
        std::string name;
        bool selected;
    };
    const std::vector<Row> rows = {
        {"*", "suite::one", true},
        {"suite::*", "suite::one", true},
        {"suite::*", "other::suite::one", false},
        {"*::one", "suite::one", true},
        {"suite::on?", "suite::one", true},
        {"suite::on?", "suite::ones", false},
        {"s*e::*n*", "suite::one", true},
        {"one", "suite::one", true},
        {"one", "suite::two", false},
        {"two:one", "suite::one", true},
        {"two::three", "suite::one", false},
        {"suite::t*", "suite::one", false},
        {"suite::t*:suite::o*", "suite::one", true},
        {"suite::t*:suite::o*", "other::one", false},
        {"-*one", "suite::one", false},
        {"-*one", "suite::two", true},
        {"suite::*-*two:*three", "suite::two", false},
        {"suite::*-*two:*three", "suite::one", true},
        {"::", "suite::one", true},
        {"", "suite::one", true},
        {"a*b*c*d*e*f*g*h*x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("`" + row.filter + "` on `" + row.name + "`");
        EXPECT_EQ(engine_filter_selects(parse_engine_filter(row.filter), row.name), row.selected);
    }
}

TEST(EngineFilter, AFilterThatSelectsNothingIsRefused) {
    std::vector<TestEntry> registry(2);
    registry[0].desc.name = "suite::one";
    registry[1].desc.name = "suite::two";
    const auto some = entries_selected_by_engine("*two", registry);
    ASSERT_TRUE(some.has_value()) << some.error();
    ASSERT_EQ(some->size(), 1u);
    EXPECT_EQ((*some)[0].desc.name, "suite::two");
    const auto none = entries_selected_by_engine("other::*", registry);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "TESTBRIDGE_TEST_ONLY is `other::*`, which selects none of the 2 tests");
}

}  // namespace
}  // namespace orrin
