/*
 * Checks the filter syntax from parsing to decision with a table of filter, name and expected
 * result, then the selection over a small registry.
 */
#include "runner/build_engine/engine_filter.h"

#include "runner/test.h"

#include <string>
#include <vector>

namespace build_engine::engine_filter {

using namespace orrin;

namespace {

}  // namespace

ORRIN_TEST(selects_by_the_pattern_syntax_of_the_engine) {
    struct Row {
        std::string filter;
        std::string name;
        bool selected;
    };
    // The rows contrast whole-name globs with substring patterns: "suite::*" rejects
    // "other::suite::one", while a plain "one" is found inside "suite::one". Others cover a filter
    // with exclusions only, exclusions that overrule an inclusion, and empty text, which selects
    // everything. The last row has many stars and a name without a 'b'; a matcher that retried
    // every star could take exponential time there, while this one only stretches the last star
    // reached.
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
        auto _ = orrin::context("`" + row.filter + "` on `" + row.name + "`");
        expect_eq(engine_filter_selects(parse_engine_filter(row.filter), row.name), row.selected);
    }
    return {};
}

ORRIN_TEST(a_filter_that_selects_nothing_is_refused) {
    // Selection reads nothing but the name, so the other fields keep their defaults.
    std::vector<TestEntry> registry(2);
    registry[0].desc.name = "suite::one";
    registry[1].desc.name = "suite::two";
    const auto some = entries_selected_by_engine("*two", registry);
    orrin::value_or_stop(some);
    assert_eq(some->size(), 1u);
    expect_eq((*some)[0].desc.name, "suite::two");
    const auto none = entries_selected_by_engine("other::*", registry);
    assert_false(none.has_value());
    // The 2 is the size of the registry, not a number of matches.
    expect_eq(none.error(), "TESTBRIDGE_TEST_ONLY is `other::*`, which selects none of the 2 tests");
    return {};
}

}  // namespace build_engine::engine_filter
