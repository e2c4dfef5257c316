/*
 * Tests the way from a setting's text to a time verdict: parsing one pair, filling TimeLimits from
 * the three settings, and picking a kind's pair to compare a duration with. Settings are passed in
 * as values, so no test here has to set an environment variable. Malformed input is checked by its
 * exact stop message, since the wording tells which check refused it.
 */
#include "runner/records/time_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/options/test_support.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

using std::chrono::milliseconds;

TEST(TimeThresholdParser, ParsesAPairOrStopsWithTheMessage) {
    struct Row {
        std::string value;
        std::optional<TimeThreshold> pair;  // nothing: the reader stops
        std::string stop_message;
    };
    // The value is split at its first comma, so "1,2,3" gives "1" and "2,3", and the second part
    // is refused. Spaces are not trimmed: "500, 2000" leaves " 2000", hence the two spaces in that
    // message. 18446744073709551615 is the largest 64-bit value and still parses; one more does
    // not fit and is reported as not a number. Equal times are accepted, while 101,100 is refused
    // for a difference of one.
    const Row rows[] = {
        {"500,2000", TimeThreshold{milliseconds(500), milliseconds(2000)}, ""},
        {"0,0", TimeThreshold{milliseconds(0), milliseconds(0)}, ""},
        {"+7,+7", TimeThreshold{milliseconds(7), milliseconds(7)}, ""},
        {"10,11", TimeThreshold{milliseconds(10), milliseconds(11)}, ""},
        // Beyond the duration's range the times saturate rather than wrap.
        {"18446744073709551615,18446744073709551615", TimeThreshold{Duration::max(), Duration::max()}, ""},
        {"1,18446744073709551615", TimeThreshold{milliseconds(1), Duration::max()}, ""},
        {"500", std::nullopt,
         "Duration variable ORRIN_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 500"},
        {"", std::nullopt,
         "Duration variable ORRIN_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got "},
        {"500, 2000", std::nullopt,
         "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got  2000"},
        {"a,b", std::nullopt, "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got a"},
        {"1,b", std::nullopt, "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got b"},
        {",1", std::nullopt, "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got "},
        {"1,2,3", std::nullopt,
         "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got 2,3"},
        {"-1,2", std::nullopt,
         "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got -1"},
        {"1,18446744073709551616", std::nullopt,
         "Duration value in variable ORRIN_TEST_TIME_UNIT is expected to be a number, but got 18446744073709551616"},
        {"2000,500", std::nullopt, "Test execution warn time should be less or equal to the critical time"},
        {"101,100", std::nullopt, "Test execution warn time should be less or equal to the critical time"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("value \"" + row.value + "\"");
        if (row.pair) {
            const std::optional<TimeThreshold> pair = parse_time_threshold("ORRIN_TEST_TIME_UNIT", row.value);
            // Fatal on failure, because the lines below dereference the pair.
            ASSERT_TRUE(pair.has_value());
            // TimeThreshold has no equality operator, so its two fields are compared one by one.
            EXPECT_EQ(pair->warn, row.pair->warn);
            EXPECT_EQ(pair->critical, row.pair->critical);
        } else {
            EXPECT_EQ(stop_message_of([&] { parse_time_threshold("ORRIN_TEST_TIME_UNIT", row.value); }),
                      row.stop_message);
        }
    }
}

TEST(TimeThresholdParser, GivesNothingForAnAbsentSetting) {
    // An absent setting returns before the comma is looked for, so it does not stop the way a
    // malformed one does.
    EXPECT_EQ(parse_time_threshold("ORRIN_TEST_TIME_UNIT", std::nullopt), std::nullopt);
}

TEST(TimeLimits, FromSettingsFillsEachKindAndKeepsDefaults) {
    const TimeLimits defaults = TimeLimits::from_settings(TimeSettings{});
    EXPECT_EQ(defaults.unit.warn, milliseconds(50));
    EXPECT_EQ(defaults.unit.critical, milliseconds(100));
    EXPECT_EQ(defaults.integration.warn, milliseconds(500));
    EXPECT_EQ(defaults.integration.critical, milliseconds(1000));
    EXPECT_EQ(defaults.doc.warn, milliseconds(500));
    EXPECT_EQ(defaults.doc.critical, milliseconds(1000));

    // unit stays unset, so its default must survive while the other two are replaced.
    TimeSettings some;
    some.integration = "1,2";
    some.doc = "3,4";
    const TimeLimits limits = TimeLimits::from_settings(some);
    EXPECT_EQ(limits.unit.critical, milliseconds(100));
    EXPECT_EQ(limits.integration.warn, milliseconds(1));
    EXPECT_EQ(limits.integration.critical, milliseconds(2));
    EXPECT_EQ(limits.doc.warn, milliseconds(3));
    EXPECT_EQ(limits.doc.critical, milliseconds(4));
}

TEST(TimeLimits, AMalformedEarlierSettingStopsBeforeLaterOnesAreParsed) {
    TimeSettings unit_first;
    unit_first.unit = "x";
    // Malformed too, so a message that names ORRIN_TEST_TIME_UNIT proves that doc was not parsed
    // first.
    unit_first.doc = "y";
    EXPECT_EQ(stop_message_of([&] { TimeLimits::from_settings(unit_first); }),
              "Duration variable ORRIN_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got x");
    TimeSettings integration_first;
    // A semicolon does not separate the numbers, so the value counts as having no comma and is
    // quoted whole.
    integration_first.integration = "1;2";
    integration_first.doc = "y";
    EXPECT_EQ(stop_message_of([&] { TimeLimits::from_settings(integration_first); }),
              "Duration variable ORRIN_TEST_TIME_INTEGRATION expected to have 2 numbers separated by comma, "
              "but got 1;2");
}

TEST(TimeLimits, ForKindAndInclusiveBounds) {
    TimeLimits limits;
    // Integration and doc have the same defaults, so without this change a mix-up of the two in
    // for_kind would go unnoticed.
    limits.doc = {milliseconds(7), milliseconds(8)};
    struct Row {
        TestKind kind;
        Duration warn;
        Duration critical;
    };
    const Row rows[] = {
        {TestKind::Unit, milliseconds(50), milliseconds(100)},
        {TestKind::Integration, milliseconds(500), milliseconds(1000)},
        {TestKind::Doc, milliseconds(7), milliseconds(8)},
        {TestKind::Unknown, std::chrono::seconds(60), std::chrono::seconds(120)},
    };
    for (const Row& row : rows) {
        // A scoped enum does not convert to int by itself; a failure then shows the kind's
        // position, such as 2 for Doc.
        SCOPED_TRACE(static_cast<int>(row.kind));
        const TimeThreshold pair = limits.for_kind(row.kind);
        EXPECT_EQ(pair.warn, row.warn);
        EXPECT_EQ(pair.critical, row.critical);
    }

    const TimeThreshold unit = limits.for_kind(TestKind::Unit);
    // One tick below 50 ms is not yet slow, while 50 ms itself is.
    EXPECT_FALSE(unit.is_slow(milliseconds(50) - Duration(1)));
    EXPECT_TRUE(unit.is_slow(milliseconds(50)));
    EXPECT_FALSE(unit.is_over_limit(milliseconds(99)));
    EXPECT_TRUE(unit.is_over_limit(milliseconds(100)));
}

}  // namespace
}  // namespace orrin
