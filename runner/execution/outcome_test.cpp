/*
 * Checks how the end of a test becomes its outcome. decide_outcome judges the stop payload against
 * the should-panic mode and then the time against the limits, apply_join_rule may still turn a
 * pass into a failure, and is_failure sorts the result. The tables run their rows through these
 * functions and compare the text from describe, so one string comparison covers both the
 * alternative held and its message. Payloads, times and the stopped flag are plain values here: no
 * test starts a thread or reads a clock.
 */
#include "runner/execution/outcome.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orrin {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::string_literals;

// Leaves the source path at its default, and the rows that expect a message without a location
// depend on that. A test that wants a location sets it on the returned descriptor.
TestDescriptor descriptor(ShouldPanicMode mode, TestKind kind = TestKind::Unit) {
    TestDescriptor desc;
    desc.name = "module::case";
    desc.should_panic = std::move(mode);
    desc.kind = kind;
    return desc;
}

// The last line names whatever the checks above did not match, so a new alternative of TestOutcome
// needs a check of its own here to be told apart from TimeLimitExceeded.
std::string describe(const TestOutcome& outcome) {
    if (std::holds_alternative<Passed>(outcome)) return "Passed";
    if (std::holds_alternative<Failed>(outcome)) return "Failed";
    if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) return "FailedWithMessage: " + failed->message;
    if (std::holds_alternative<Ignored>(outcome)) return "Ignored";
    if (std::holds_alternative<Benchmarked>(outcome)) return "Benchmarked";
    return "TimeLimitExceeded";
}

TEST(DecideOutcome, FollowsTheShouldFailExpectation) {
    struct Row {
        const char* name;
        ShouldPanicMode mode;
        // Nothing means that the test returned; a value is what it stopped with.
        std::optional<StopPayload> payload;
        std::string expected;
    };
    // An expected message matches as a case-sensitive substring: "needle" is found in "hay needle
    // hay", but "Needle" is not found in "a needle". A non-text payload satisfies a plain yes, yet
    // fails a mode with a message, and the text then names its type. The debug-quoted payload
    // needs the s suffix because it holds a NUL, where a plain C string would end.
    const std::vector<Row> rows = {
        {"no, returned", ShouldPanicMode::no(), std::nullopt, "Passed"},
        {"no, stopped", ShouldPanicMode::no(), StopPayload{"boom"}, "Failed"},
        {"no, non-text", ShouldPanicMode::no(), StopPayload{NonTextPayload{"int"}}, "Failed"},
        {"yes, stopped", ShouldPanicMode::yes(), StopPayload{"anything"}, "Passed"},
        {"yes, non-text", ShouldPanicMode::yes(), StopPayload{NonTextPayload{"int"}}, "Passed"},
        {"yes, returned", ShouldPanicMode::yes(), std::nullopt,
         "FailedWithMessage: test did not panic as expected at src/cases.cpp:12:8"},
        {"message found inside", ShouldPanicMode::yes_with_message("needle"), StopPayload{"hay needle hay"},
         "Passed"},
        {"message is the whole payload", ShouldPanicMode::yes_with_message("needle"), StopPayload{"needle"},
         "Passed"},
        {"message differs in case", ShouldPanicMode::yes_with_message("Needle"), StopPayload{"a needle"},
         "FailedWithMessage: panic did not contain expected string\n"
         "      panic message: \"a needle\"\n"
         " expected substring: \"Needle\""},
        {"debug-quoted forms", ShouldPanicMode::yes_with_message("tab\there"),
         StopPayload{"say \"hi\"\\\n\0end\r"s},
         "FailedWithMessage: panic did not contain expected string\n"
         "      panic message: \"say \\\"hi\\\"\\\\\\n\\0end\\r\"\n"
         " expected substring: \"tab\\there\""},
        {"non-text payload", ShouldPanicMode::yes_with_message("x"), StopPayload{NonTextPayload{"int"}},
         "FailedWithMessage: expected panic with string value,\n"
         " found non-string value: `int`\n"
         "     expected substring: \"x\""},
        {"with message, returned", ShouldPanicMode::yes_with_message("x"), std::nullopt,
         "FailedWithMessage: test did not panic as expected at src/cases.cpp:12:8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDescriptor desc = descriptor(row.mode);
        // Path, line and column are set for all rows, but they show up only in the messages for a
        // test that returned when a stop was expected.
        desc.source_path = "src/cases.cpp";
        desc.start_line = 12;
        desc.start_col = 8;
        // Without limits, time enforcement or a measured time, the payload and the mode alone
        // decide the outcome.
        EXPECT_EQ(describe(decide_outcome(desc, row.payload, std::nullopt, false, std::nullopt)), row.expected);
    }
}

TEST(DecideOutcome, DidNotStopMessageEndsAfterExpectedWithoutASourcePath) {
    TestDescriptor desc = descriptor(ShouldPanicMode::yes());
    // Line and column are no location by themselves: without a path the message drops the whole "
    // at path:line:column" part instead of printing 3:4 alone.
    desc.start_line = 3;
    desc.start_col = 4;
    EXPECT_EQ(describe(decide_outcome(desc, std::nullopt, std::nullopt, false, std::nullopt)),
              "FailedWithMessage: test did not panic as expected");
}

TEST(DecideOutcome, TimeCheckAppliesOnlyToPassedWithEnsureTimeAndIsInclusive) {
    // The default limits. The rows below pin their critical values, so a changed default for unit
    // or integration tests or for the unknown kind shows up here.
    const TimeLimits limits;
    struct Row {
        const char* name;
        TestKind kind;
        ShouldPanicMode mode;
        std::optional<StopPayload> payload;
        // False with limits present stands for a run that only reports times: even 5 s then leaves
        // a unit test Passed.
        bool ensure_time;
        std::optional<TimeLimits> limits;
        Duration time;
        std::string expected;
    };
    // The payload is judged first and the time only afterwards. An expected stop after 100 ms is a
    // pass at first and then exceeds the limit, while a test that did not stop as expected keeps
    // its message even after 1 s. The critical value itself counts as exceeded: 100 ms fails a
    // unit test and 99 ms does not. An empty mode acts like no().
    const std::vector<Row> rows = {
        {"unit exactly at critical", TestKind::Unit, {}, std::nullopt, true, limits, milliseconds(100),
         "TimeLimitExceeded"},
        {"unit just below critical", TestKind::Unit, {}, std::nullopt, true, limits, milliseconds(99), "Passed"},
        {"unit slow only", TestKind::Unit, {}, std::nullopt, true, limits, milliseconds(50), "Passed"},
        {"failed stays failed", TestKind::Unit, {}, StopPayload{"boom"}, true, limits, seconds(5), "Failed"},
        {"report time alone", TestKind::Unit, {}, std::nullopt, false, limits, seconds(5), "Passed"},
        {"integration at critical", TestKind::Integration, {}, std::nullopt, true, limits, milliseconds(1000),
         "TimeLimitExceeded"},
        {"doc below critical", TestKind::Doc, {}, std::nullopt, true, limits, milliseconds(999), "Passed"},
        {"unknown kind at 120 s", TestKind::Unknown, {}, std::nullopt, true, limits, seconds(120),
         "TimeLimitExceeded"},
        {"unknown kind below 120 s", TestKind::Unknown, {}, std::nullopt, true, limits, seconds(119), "Passed"},
        {"expected stop that was slow", TestKind::Unit, ShouldPanicMode::yes(), StopPayload{"x"}, true, limits,
         milliseconds(100), "TimeLimitExceeded"},
        {"did not stop, slow", TestKind::Unit, ShouldPanicMode::yes(), std::nullopt, true, limits, seconds(1),
         "FailedWithMessage: test did not panic as expected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TestDescriptor desc = descriptor(row.mode, row.kind);
        EXPECT_EQ(describe(decide_outcome(desc, row.payload, row.limits, row.ensure_time, row.time)),
                  row.expected);
    }
}

TEST(DecideOutcome, OverridesFromTheSettingsApply) {
    TimeLimits limits;
    // The second value is the critical one. 9 ms lies above the first value of 5 ms and still
    // passes; 10 ms reaches the second and fails.
    limits.unit = {milliseconds(5), milliseconds(10)};
    const TestDescriptor desc = descriptor(ShouldPanicMode::no());
    EXPECT_EQ(describe(decide_outcome(desc, std::nullopt, limits, true, milliseconds(10))), "TimeLimitExceeded");
    EXPECT_EQ(describe(decide_outcome(desc, std::nullopt, limits, true, milliseconds(9))), "Passed");
}

TEST(JoinRule, OnlyAPassedTestWhoseThreadStoppedBecomesAFailure) {
    struct Row {
        const char* name;
        TestOutcome outcome;
        // What joining the test's thread told; the run loop passes the result of join() for it.
        bool stopped;
        std::string expected;
    };
    // The stop is learned only after the outcome was decided, so it replaces a pass and nothing
    // else: a failure keeps its own, more telling outcome, such as the message "m".
    const std::vector<Row> rows = {
        {"passed, stopped", Passed{}, true, "FailedWithMessage: panicked after reporting success"},
        {"passed, ended normally", Passed{}, false, "Passed"},
        {"failed, stopped", Failed{}, true, "Failed"},
        {"time limit, stopped", TimeLimitExceeded{}, true, "TimeLimitExceeded"},
        {"message, stopped", FailedWithMessage{"m"}, true, "FailedWithMessage: m"},
    };
    // Copied on purpose: apply_join_rule changes the outcome in place, and the rows are const.
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        apply_join_rule(row.outcome, row.stopped);
        EXPECT_EQ(describe(row.outcome), row.expected);
    }
}

// The retry rule, fail-fast and until-fail ask is_failure too, so moving a kind from one side to
// the other also changes which tests are run again and which results stop a run.
TEST(IsFailure, CountsTheThreeFailingKinds) {
    EXPECT_FALSE(is_failure(Passed{}));
    EXPECT_FALSE(is_failure(Ignored{}));
    EXPECT_FALSE(is_failure(Benchmarked{}));
    EXPECT_TRUE(is_failure(Failed{}));
    EXPECT_TRUE(is_failure(FailedWithMessage{"m"}));
    EXPECT_TRUE(is_failure(TimeLimitExceeded{}));
}

}  // namespace
}  // namespace orrin
