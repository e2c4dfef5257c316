/*
 * Feeds results to the pretty report over a fake console and compares the recorded text exactly.
 * Colour appears in that text as markup, a number in angle brackets before and </> after, so
 * colour choices are checked like any other characters. Some tests send a whole run through a
 * helper that returns the verdict, while others call single report methods to pin down one line.
 * The last test makes the console fail at successive writes and checks that reporting stops there.
 */
#include "runner/reports/pretty_report.h"

#include "runner/test.h"

#include "runner/reports/report_test_support.h"

namespace reports::pretty_report {

using namespace orrin;

using namespace std::chrono_literals;
using testing::FakeConsoleOutput;
using testing::Finished;
using testing::run_through;
using testing::unit_test;

struct PrettyFixture {
    // Must stay declared before report: members are built in this order and destroyed in reverse,
    // so the record exists for as long as the fake console inside report may write to it.
    FakeConsoleOutput::Record record;
    PrettyReport report;

    explicit PrettyFixture(ConsoleReportSettings settings = {}, std::optional<std::size_t> fail_from = std::nullopt)
        : report(std::make_unique<FakeConsoleOutput>(record, fail_from), std::move(settings)) {}
};

// Settings not named here keep their defaults, so reports built from this alone have no name
// padding and no time suffix.
ConsoleReportSettings threads(bool multithreaded, bool use_colour = false) {
    ConsoleReportSettings settings;
    settings.multithreaded = multithreaded;
    settings.use_colour = use_colour;
    return settings;
}

ORRIN_TEST(worked_example_several_threads) {
    PrettyFixture fixture(threads(true));
    const bool ok = run_through(fixture.report, {{unit_test("a::ok"), Passed{}, "", {}},
                                                 {unit_test("a::bad"), Failed{}, "boom\n", {}}});
    expect_false(ok);
    // a::ok printed nothing and gets no stdout block. The output of a::bad keeps its own newline
    // and gets one more, which makes the blank line after boom.
    expect_eq(fixture.record.text,
              "\n"
              "running 2 tests\n"
              "test a::ok ... ok\n"
              "test a::bad ... FAILED\n"
              "\n"
              "failures:\n"
              "\n"
              "---- a::bad stdout ----\n"
              "boom\n"
              "\n"
              "\n"
              "failures:\n"
              "    a::bad\n"
              "\n"
              "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n"
              "\n");
    // Flushes are held back while a result line is put together, so this checks that none is still
    // owed at the end.
    expect_false(fixture.record.unflushed);
    expect_false(fixture.record.wrote_unflushed_twice);
    return {};
}

ORRIN_TEST(ordinary_run_in_colour_writes_the_test_line_before_the_test_runs) {
    PrettyFixture fixture(threads(false, true));
    const TestDescriptor desc = unit_test("tests::randomized_binding_values_follow_logical_slice_order");
    RunSummary summary;
    summary.total = 1;
    // The report methods are called one by one here so that the text can be looked at between a
    // test's start and its result.
    assert_true(fixture.report.report_run_start(1, std::nullopt));
    assert_true(fixture.report.report_test_start(desc));
    expect_eq(fixture.record.text, "\nrunning 1 test\ntest tests::randomized_binding_values_follow_logical_slice_order ... ");
    // The open line has no newline yet, so it needs an explicit flush to be visible while the test
    // runs.
    expect_false(fixture.record.unflushed);
    assert_true(fixture.report.report_result(desc, Passed{}, std::nullopt, "", summary));
    // The closing line is built from the summary, so the result must be counted and the elapsed
    // time set before the finish call. 1234 ms is shown as 1.23s.
    count_result(summary, desc, Passed{}, "");
    summary.elapsed = 1234ms;
    // Holds only when the finish call wrote without error and also judged the run a success; a
    // plain truth test would check just the first.
    assert_eq(fixture.report.report_run_finish(summary), true);
    expect_eq(fixture.record.text,
              "\nrunning 1 test\n"
              "test tests::randomized_binding_values_follow_logical_slice_order ... <2>ok</>\n"
              "\n"
              "test result: <2>ok</>. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n"
              "\n");
    return {};
}

ORRIN_TEST(run_start_noun_and_shuffle_seed) {
    struct Row {
        std::uint64_t count;
        std::optional<std::uint64_t> seed;
        std::string_view expected;
    };
    // Only a count of exactly 1 takes the singular. The last seed is the largest 64-bit unsigned
    // value and would print as -1 if it were treated as signed.
    const Row rows[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {2, 42, "\nrunning 2 tests (shuffle seed: 42)\n"},
        {1, 18446744073709551615u, "\nrunning 1 test (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        // A new fixture for each row starts with an empty record, so the whole text can be
        // compared.
        PrettyFixture fixture;
        assert_true(fixture.report.report_run_start(row.count, row.seed));
        expect_eq(fixture.record.text, row.expected);
    }
    return {};
}

ORRIN_TEST(empty_run_succeeds) {
    PrettyFixture fixture;
    RunSummary summary;
    // Filtered tests produce no results to count, so the number is put into the summary
    // beforehand. A run of zero tests is a success.
    summary.filtered_out = 3;
    expect_true(run_through(fixture.report, {}, summary));
    expect_eq(fixture.record.text,
              "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; "
              "finished in 0.00s\n\n");
    return {};
}

ORRIN_TEST(result_words_and_colours) {
    TestDescriptor ignored_with_reason = unit_test("i");
    ignored_with_reason.ignore = true;
    // The reason is set on the descriptor, where the report looks it up; the Ignored outcome
    // carries nothing.
    ignored_with_reason.ignore_message = "slow";
    TestDescriptor should_panic = unit_test("p");
    should_panic.should_panic = ShouldPanicMode::yes();
    struct Row {
        TestDescriptor desc;
        TestOutcome outcome;
        std::string_view expected;
    };
    // The markup numbers are 1 for red, 2 for green, 3 for yellow and 6 for cyan. The message of
    // FailedWithMessage does not show on the result line. The benchmark's spread is 12.34 - 0, its
    // value is rounded to two decimals with thousands separators, and a rate of 0 leaves out the
    // MB/s part.
    const Row rows[] = {
        {unit_test("a"), Passed{}, "test a ... <2>ok</>\n"},
        {unit_test("a"), Failed{}, "test a ... <1>FAILED</>\n"},
        {unit_test("a"), FailedWithMessage{"m"}, "test a ... <1>FAILED</>\n"},
        {unit_test("a"), TimeLimitExceeded{}, "test a ... <1>FAILED (time limit exceeded)</>\n"},
        {unit_test("a"), Ignored{}, "test a ... <3>ignored</>\n"},
        {ignored_with_reason, Ignored{}, "test i ... <3>ignored, slow</>\n"},
        {should_panic, Passed{}, "test p - should panic ... <2>ok</>\n"},
        {unit_test("b"), Benchmarked{{1234567.891, 0, 12.34}, 0},
         "test b ... <6>bench</>:   1,234,567.89 ns/iter (+/- 12.34)\n"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        // With several threads report_result writes the complete line, so no start call is needed
        // before it.
        PrettyFixture fixture(threads(true, true));
        assert_true(fixture.report.report_result(row.desc, row.outcome, std::nullopt, "", {}));
        expect_eq(fixture.record.text, row.expected);
    }
    return {};
}

ORRIN_TEST(right_filled_benchmark_names) {
    ConsoleReportSettings settings = threads(false);
    // The name has 4 characters and is filled to 8, so 4 spaces come before the usual one in front
    // of the dots. The long-running notice below uses the bare name.
    settings.padding = NamePadding(8, {"b::x"});
    PrettyFixture fixture(std::move(settings));
    const TestDescriptor bench = unit_test("b::x");
    assert_true(fixture.report.report_test_start(bench));
    // The spread is the highest sample minus the lowest, 11 - 9 = 2.00, and a rate other than 0
    // adds the MB/s part.
    assert_true(fixture.report.report_result(bench, Benchmarked{{10, 9, 11}, 5}, std::nullopt, "", {}));
    assert_true(fixture.report.report_long_running(bench));
    expect_eq(fixture.record.text,
              "test b::x     ... bench:          10.00 ns/iter (+/- 2.00) = 5 MB/s\n"
              "test b::x has been running for over 60 seconds\n");
    return {};
}

ORRIN_TEST(time_suffix_colour_follows_inclusive_bounds) {
    struct Row {
        TestKind kind;
        Duration time;
        bool use_colour;
        std::string_view expected;
    };
    // Each bound belongs to the colour it starts: for unit tests 50 ms is already yellow and 100
    // ms already red. The decision uses the exact time, not the printed one: 49999 us prints as
    // 0.050s but stays plain, and 99999 us prints as 0.100s but is still yellow. Without colour
    // the suffix remains, unmarked.
    const Row rows[] = {
        {TestKind::Unit, 49999us, true, "test t ... <2>ok</> <0.050s>\n"},
        {TestKind::Unit, 50ms, true, "test t ... <2>ok</><3> <0.050s></>\n"},
        {TestKind::Unit, 99999us, true, "test t ... <2>ok</><3> <0.100s></>\n"},
        {TestKind::Unit, 100ms, true, "test t ... <2>ok</><1> <0.100s></>\n"},
        {TestKind::Unit, 100ms, false, "test t ... ok <0.100s>\n"},
        {TestKind::Integration, 499ms, true, "test t ... <2>ok</> <0.499s>\n"},
        {TestKind::Integration, 500ms, true, "test t ... <2>ok</><3> <0.500s></>\n"},
        {TestKind::Doc, 1000ms, true, "test t ... <2>ok</><1> <1.000s></>\n"},
        {TestKind::Unknown, 59s, true, "test t ... <2>ok</> <59.000s>\n"},
        {TestKind::Unknown, 60s, true, "test t ... <2>ok</><3> <60.000s></>\n"},
        {TestKind::Unknown, 120s, true, "test t ... <2>ok</><1> <120.000s></>\n"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.expected);
        ConsoleReportSettings settings = threads(true, row.use_colour);
        // Default limits supply the bounds used in the rows; with no limits set there would be no
        // suffix at all.
        settings.time_limits = TimeLimits{};
        PrettyFixture fixture(std::move(settings));
        TestDescriptor desc = unit_test("t");
        desc.kind = row.kind;
        assert_true(fixture.report.report_result(desc, Passed{}, row.time, "", {}));
        expect_eq(fixture.record.text, row.expected);
    }
    return {};
}

ORRIN_TEST(no_time_suffix_without_time_limits_or_without_a_time) {
    // A time of 13 ms is passed in, but without limits it is left out.
    PrettyFixture without_limits(threads(true));
    assert_true(without_limits.report.report_result(unit_test("t"), Passed{}, 13ms, "", {}));
    expect_eq(without_limits.record.text, "test t ... ok\n");

    // The opposite case: limits are set, but the ignored test has no time to show.
    ConsoleReportSettings settings = threads(true);
    settings.time_limits = TimeLimits{};
    PrettyFixture without_time(std::move(settings));
    assert_true(without_time.report.report_result(unit_test("t"), Ignored{}, std::nullopt, "", {}));
    expect_eq(without_time.record.text, "test t ... ignored\n");
    return {};
}

ORRIN_TEST(show_output_section_and_sorted_names) {
    RunSummary summary;
    // The run passes, so without this setting the captured output would not be shown.
    summary.show_output = true;
    PrettyFixture fixture(threads(true));
    expect_true(run_through(fixture.report,
                            {{unit_test("b::second"), Passed{}, "two\n", {}},
                             {unit_test("a::quiet"), Passed{}, "", {}},
                             {unit_test("B::first"), Passed{}, "bad \xFF byte", {}}},
                            summary));
    // Output blocks keep the order of the results, while the name list is sorted by byte, which
    // puts the capital B first. a::quiet has no output and appears only in the list. The byte FF
    // is not valid UTF-8 and becomes the replacement character. One newline follows each output
    // whether or not it ends with one.
    expect_eq(fixture.record.text,
              "\nrunning 3 tests\n"
              "test b::second ... ok\n"
              "test a::quiet ... ok\n"
              "test B::first ... ok\n"
              "\nsuccesses:\n"
              "\n---- b::second stdout ----\ntwo\n\n"
              "---- B::first stdout ----\nbad \xEF\xBF\xBD byte\n"
              "\nsuccesses:\n"
              "    B::first\n"
              "    a::quiet\n"
              "    b::second\n"
              "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
    return {};
}

ORRIN_TEST(failures_without_output_and_with_a_message) {
    PrettyFixture fixture(threads(true));
    expect_false(run_through(fixture.report, {{unit_test("z"), Failed{}, "", {}},
                                              {unit_test("m"), FailedWithMessage{"expected stop"}, "", {}}}));
    // z failed silently and is only listed, while the message of m appears as a note in its block.
    // The names are sorted, so m comes before z although z finished first.
    const std::string_view expected_tail =
        "\nfailures:\n"
        "\n---- m stdout ----\nnote: expected stop\n"
        "\nfailures:\n"
        "    m\n"
        "    z\n"
        "\ntest result: FAILED. 0 passed; 2 failed;";
    expect_ne(fixture.record.text.find(expected_tail), std::string::npos, fixture.record.text);

    PrettyFixture silent(threads(true));
    expect_false(run_through(silent.report, {{unit_test("z"), Failed{}, "", {}}}));
    // With no output from any failed test the heading still appears twice, with only a blank line
    // between.
    expect_ne(silent.record.text.find("\nfailures:\n\nfailures:\n    z\n\ntest result: FAILED."), std::string::npos, silent.record.text);
    return {};
}

ORRIN_TEST(only_time_failures_write_only_their_section) {
    PrettyFixture fixture(threads(true));
    expect_false(run_through(fixture.report, {{unit_test("slow"), TimeLimitExceeded{}, "", {}}}));
    // A test over its time limit gets its own section and no plain "failures:" one, yet the result
    // line counts it as failed. It had no output, so the heading repeats at once.
    expect_eq(fixture.record.text,
              "\nrunning 1 test\n"
              "test slow ... FAILED (time limit exceeded)\n"
              "\nfailures (time limit exceeded):\n"
              "\nfailures (time limit exceeded):\n"
              "    slow\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
    return {};
}

ORRIN_TEST(an_output_error_stops_at_once) {
    const TestDescriptor desc = unit_test("a");
    // A value of n lets n writes through and fails the next, so the error moves from the run's
    // first write to its sixth, across start, result and finish.
    for (std::size_t fail_from = 0; fail_from < 6; ++fail_from) {
        auto _ = orrin::context(fail_from);
        PrettyFixture fixture(threads(false, true), fail_from);
        RunSummary summary;
        summary.total = 1;
        IoResult result = fixture.report.report_run_start(1, std::nullopt);
        if (result) result = fixture.report.report_test_start(desc);
        if (result) result = fixture.report.report_result(desc, Failed{}, std::nullopt, "x", summary);
        // Starts as a value, so it can become an error only through the finish call.
        std::expected<bool, IoError> finished = false;
        if (result) {
            count_result(summary, desc, Failed{}, "x");
            finished = fixture.report.report_run_finish(summary);
        }
        // Tests has_value because false is also the normal verdict of a run with a failed test;
        // only a missing value means an output error.
        expect_true(!result || !finished.has_value());
        expect_eq(fixture.record.calls_after_failure, 0u);
        // Exactly n recorded writes show that the error came where it was planted and that nothing
        // was skipped before it.
        expect_eq(fixture.record.writes.size(), fail_from);
    }
    return {};
}

}  // namespace reports::pretty_report
