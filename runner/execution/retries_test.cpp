/*
 * Follows retries from the setting to the report: parsing the text, choosing between a test's own
 * number and the setting, deciding which attempt is the last, and recording the attempt in a pass.
 * The last two tests go on into the report code and check how failed attempts and a flaky pass are
 * counted and how their log lines read.
 */
#include "runner/execution/retries.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runner/reports/report_text.h"
#include "runner/reports/run_log.h"

namespace orrin {
namespace {

struct SettingCase {
    std::optional<std::string> value;
    std::optional<std::uint32_t> retries;  // nothing: off
    bool refused = false;
};

TEST(RetriesSetting, ReadsNonNegativeIntegersAndRefusesTheRest) {
    // Unlike the repeat setting, "0" is accepted here, as a value of its own. Signs, spaces and
    // fractions are refused, and so is 4294967296, one above the largest std::uint32_t.
    const std::vector<SettingCase> cases = {
        {std::nullopt, std::nullopt},
        {"0", 0},
        {"3", 3},
        {"007", 7},
        {"4294967295", std::numeric_limits<std::uint32_t>::max()},
        {"", {}, true},
        {"-1", {}, true},
        {"+1", {}, true},
        {" 1", {}, true},
        {"1 ", {}, true},
        {"1.5", {}, true},
        {"two", {}, true},
        {"4294967296", {}, true},
    };
    for (const SettingCase& row : cases) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        const auto parsed = retries_setting(row.value);
        ASSERT_EQ(parsed.has_value(), !row.refused);
        if (row.refused) {
            EXPECT_EQ(parsed.error(), "ORRIN_TEST_RETRIES is `" + *row.value +
                                          "`, should be a non-negative integer (up to 4294967295).");
        } else {
            // Compares optionals, so an unset setting has to give nothing while "0" has to give a
            // 0 that is present.
            EXPECT_EQ(*parsed, row.retries);
        }
    }
}

TEST(RetriesOf, TheTestsOwnRetriesOverrideTheSetting) {
    TestDescriptor plain;
    TestDescriptor own;
    own.retries = 2;
    TestDescriptor none;
    // An own 0 is not the same as no number: below it wins over a setting of 5, where `plain`
    // takes the setting.
    none.retries = 0;
    EXPECT_EQ(retries_of(plain, std::nullopt), 0u);
    EXPECT_EQ(retries_of(plain, 3), 3u);
    EXPECT_EQ(retries_of(own, std::nullopt), 2u);
    EXPECT_EQ(retries_of(own, 5), 2u);
    EXPECT_EQ(retries_of(none, 5), 0u);
}

struct AttemptCase {
    std::string label;
    TestOutcome outcome;
    // Counted from 1, while `retries` counts only the runs after the first; the last attempt is
    // therefore retries + 1.
    std::uint32_t attempt;
    std::uint32_t retries;
    bool last;
};

TEST(IsLastAttempt, OnlyAFailureWithAttemptsLeftIsRunAgain) {
    // Only failures look at the numbers: a pass or an ignored test ends on the first attempt even
    // with 3 retries left. With 3 retries a time limit on attempt 3 is run again, and on attempt 4
    // it is final.
    const std::vector<AttemptCase> cases = {
        {"pass on the first", Passed{}, 1, 3, true},
        {"pass on a later one", Passed{}, 3, 3, true},
        {"ignored", Ignored{true}, 1, 3, true},
        {"failure, no retries", Failed{}, 1, 0, true},
        {"failure, retries left", Failed{}, 1, 1, false},
        {"failure on the last", Failed{}, 2, 1, true},
        {"failure with a message", FailedWithMessage{"m"}, 2, 3, false},
        {"time limit", TimeLimitExceeded{}, 3, 3, false},
        {"time limit on the last", TimeLimitExceeded{}, 4, 3, true},
    };
    for (const AttemptCase& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(is_last_attempt(row.outcome, row.attempt, row.retries), row.last);
    }
}

TEST(WithAttempt, APassRecordsItsAttemptAndOthersStayAsTheyWere) {
    // Three retries make four attempts; a pass on the first of them is not flaky.
    const TestOutcome first = with_attempt(Passed{}, 1, 3);
    EXPECT_FALSE(is_flaky(std::get<Passed>(first)));
    EXPECT_EQ(std::get<Passed>(first).attempts, 4u);
    const TestOutcome third = with_attempt(Passed{}, 3, 3);
    EXPECT_TRUE(is_flaky(std::get<Passed>(third)));
    EXPECT_EQ(flaky_text(std::get<Passed>(third)), "(flaky: passed on attempt 3 of 4)");
    const TestOutcome failed = with_attempt(FailedWithMessage{"m"}, 4, 3);
    EXPECT_EQ(std::get<FailedWithMessage>(failed).message, "m");
    // Adding 1 to the largest value would wrap to 0, so the number of attempts stays at the
    // maximum.
    const TestOutcome most = with_attempt(Passed{}, 2, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(std::get<Passed>(most).attempts, std::numeric_limits<std::uint32_t>::max());
}

TEST(CountResult, AFlakyPassCountsAsPassedAndAsFlaky) {
    RunSummary summary;
    TestDescriptor desc;
    desc.name = "a::b";
    // Attempts 1 and 2 of 3 fail and the third passes. The failed attempts are given the total of
    // 3, while with_attempt takes the 2 retries and adds one itself.
    count_failed_attempt(summary, desc, FailedWithMessage{"not yet"}, "out\n", 1, 3);
    count_failed_attempt(summary, desc, TimeLimitExceeded{}, "", 2, 3);
    count_result(summary, desc, with_attempt(Passed{}, 3, 2), "");
    EXPECT_EQ(summary.passed, 1u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_EQ(summary.flaky, 1u);
    // Both failed attempts are kept with their output although `failed` is 0, so the failures
    // listed can outnumber the failed tests.
    ASSERT_EQ(summary.failures.size(), 2u);
    // The reason is added after the captured output as a note; with no output, as for the second
    // attempt, the note stands alone.
    EXPECT_EQ(summary.failures[0].output, "out\nnote: not yet");
    EXPECT_EQ(summary.failures[0].attempt, 1u);
    EXPECT_EQ(summary.failures[1].output, "note: time limit exceeded");
    EXPECT_EQ(summary.failures[1].attempts, 3u);
}

TEST(RunLog, AFailedAttemptAndAFlakyPassHaveLinesOfTheirOwn) {
    TestCompletion completion;
    completion.desc.name = "a::b";
    completion.outcome = FailedWithMessage{"not yet"};
    // Neither the stop message nor the time is a fixed part of the line: here there is a message
    // but no time, and below a plain Failed has a time (13 ms as 0.013s) but no message.
    EXPECT_EQ(failed_attempt_log_line(completion, 1, 3), "failed attempt 1 of 3, run again: not yet a::b\n");
    completion.outcome = Failed{};
    completion.exec_time = std::chrono::milliseconds(13);
    EXPECT_EQ(failed_attempt_log_line(completion, 2, 3), "failed attempt 2 of 3, run again a::b <0.013s>\n");
    completion.outcome = with_attempt(Passed{}, 3, 2);
    // The completion is reused, so the time of the failed attempt has to go or it would appear in
    // the line for the pass.
    completion.exec_time.reset();
    EXPECT_EQ(log_line(completion), "ok (flaky: passed on attempt 3 of 3) a::b\n");
}

}  // namespace
}  // namespace orrin
