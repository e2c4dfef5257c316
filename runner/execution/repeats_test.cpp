/*
 * Checks the repeat setting, the attempt names, the expansion of a test list and the counting of
 * results. The setting and the names are tested by tables that hold refused inputs beside accepted
 * ones. The expansion is tested on a small list that mixes repeatable tests with an ignored one
 * and a benchmark, built by to_run.
 */
#include "runner/execution/repeats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orrin {
namespace {

struct SettingCase {
    std::optional<std::string> value;
    std::optional<std::uint32_t> attempts;  // nothing: off
    bool until_fail = false;
    // The text is refused; `attempts` is then not looked at.
    bool refused = false;
};

TEST(RepeatSetting, ReadsPositiveIntegersAndUntilFailAndRefusesTheRest) {
    // Leading zeros are accepted, so "01" is 1 and therefore off, and "007" is 7. 4294967295 is
    // the largest std::uint32_t, and one more is refused. `until-fail` has to match exactly: a
    // capital or a trailing space makes it an ordinary bad number.
    const std::vector<SettingCase> cases = {
        {std::nullopt, std::nullopt},
        {"1", std::nullopt},
        {"01", std::nullopt},
        {"3", 3},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"until-fail", until_fail_attempts, true},
        {"0", {}, false, true},
        {"00", {}, false, true},
        {"", {}, false, true},
        {"-1", {}, false, true},
        {"+1", {}, false, true},
        {" 1", {}, false, true},
        {"1 ", {}, false, true},
        {"1.5", {}, false, true},
        {"4294967296", {}, false, true},
        {"Until-Fail", {}, false, true},
        {"until-fail ", {}, false, true},
        {"1\xff", {}, false, true},
    };
    for (const SettingCase& row : cases) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        const auto parsed = repeat_setting(row.value);
        // Has to end the test on a mismatch, because the branches below read the error or the
        // value that this line has established.
        ASSERT_EQ(parsed.has_value(), !row.refused);
        if (row.refused) {
            EXPECT_EQ(parsed.error(), "ORRIN_TEST_REPEAT is `" + *row.value +
                                          "`, should be a positive integer (up to 4294967295) or `until-fail`.");
        } else if (!row.attempts) {
            // Two layers: the text was accepted, but it asks for no repeating.
            EXPECT_FALSE(parsed->has_value());
        } else {
            ASSERT_TRUE(parsed->has_value());
            EXPECT_EQ((*parsed)->attempts, *row.attempts);
            EXPECT_EQ((*parsed)->until_fail, row.until_fail);
        }
    }
}

TEST(AttemptName, AppendsTheAttemptAndSplitsBackOnlyWhatItWrote) {
    EXPECT_EQ(attempt_name("a::b", 3), "a::b #3");
    EXPECT_EQ(attempt_name("a::b #2", 10), "a::b #2 #10");
    struct Row {
        std::string name;
        std::optional<std::pair<std::string, std::uint32_t>> split;
    };
    // Only a text attempt_name could have written splits. "a::b #03" fails for its leading zero
    // while "a::b #1000" keeps its trailing ones, and " #3" fails because no name is left before
    // the separator.
    const std::vector<Row> rows = {
        {"a::b #3", std::pair<std::string, std::uint32_t>{"a::b", 3}},
        {"a::b #2 #10", std::pair<std::string, std::uint32_t>{"a::b #2", 10}},
        {"a::b #1000", std::pair<std::string, std::uint32_t>{"a::b", 1000}},
        {"a::b", std::nullopt},
        {"a::b #", std::nullopt},
        {"a::b #0", std::nullopt},
        {"a::b #03", std::nullopt},
        {"a::b #3x", std::nullopt},
        {"a::b#3", std::nullopt},
        {" #3", std::nullopt},
        {"a::b #4294967296", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The name in the result is a view into row.name, which outlives the checks below.
        const auto split = split_attempt_name(row.name);
        ASSERT_EQ(split.has_value(), row.split.has_value());
        if (!split) continue;
        EXPECT_EQ(split->first, row.split->first);
        EXPECT_EQ(split->second, row.split->second);
    }
}

TestResult passes() { return {}; }
// Does the same as `passes`; the BenchTimer parameter is what makes the body a benchmark.
TestResult bench(BenchTimer&) { return {}; }

TestToRun to_run(std::uint64_t id, std::string name, RunAs run_as, TestBody body = &passes) {
    TestToRun test{id, TestEntry{{}, body}, run_as};
    test.entry.desc.name = std::move(name);
    // A lock on each entry lets the test below see that the attempts keep their descriptor.
    test.entry.desc.resource_locks = {"db"};
    return test;
}

TEST(RepeatTests, RepeatsTestsThatRunInPlaceAndNumbersEveryEntry) {
    std::vector<TestToRun> tests = {
        to_run(0, "a", RunAs::Test),
        to_run(1, "ignored", RunAs::Ignored),
        to_run(2, "bench_as_test", RunAs::Test, &bench),
        to_run(3, "b", RunAs::Test),
    };
    // Starting at 10 keeps the new ids apart from the old ones, 0 to 3, so an entry that was not
    // renumbered would be noticed.
    const RepeatedTests repeated = repeat_tests(tests, 3, 10);
    std::vector<std::string> names;
    std::vector<std::uint64_t> ids;
    for (const TestToRun& test : tests) {
        names.push_back(test.entry.desc.name);
        ids.push_back(test.id);
        EXPECT_EQ(test.entry.desc.resource_locks, std::vector<std::string>{"db"});
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a #1", "a #2", "a #3", "ignored", "bench_as_test", "b #1", "b #2",
                                               "b #3"}));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{10, 11, 12, 13, 14, 15, 16, 17}));
    ASSERT_EQ(repeated.counts.size(), 2u);
    EXPECT_EQ(repeated.counts[0].name, "a");
    EXPECT_EQ(repeated.counts[1].name, "b");
    // Two repeated tests with three attempts each.
    EXPECT_EQ(repeated.count_of_id.size(), 6u);
    // Id 12 is "a #3" and feeds the first count, and 15 is "b #1" and feeds the second. 13 and 14
    // are the ignored test and the benchmark, which have no count.
    EXPECT_EQ(repeated.count_of_id.at(12), 0u);
    EXPECT_EQ(repeated.count_of_id.at(15), 1u);
    EXPECT_FALSE(repeated.count_of_id.contains(13));
    EXPECT_FALSE(repeated.count_of_id.contains(14));
}

TEST(CountRepeat, OnlyPassesCountAsPassed) {
    RepeatCount count{"a"};
    count_repeat(count, Passed{});
    // A flaky pass, on attempt 2 of 3, counts like any other pass.
    count_repeat(count, Passed{2, 3});
    count_repeat(count, FailedWithMessage{"no"});
    count_repeat(count, Ignored{true});
    count_repeat(count, TimeLimitExceeded{});
    EXPECT_EQ(count.passed, 2u);
    EXPECT_EQ(count.attempts, 5u);
}

}  // namespace
}  // namespace orrin
