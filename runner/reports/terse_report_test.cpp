/*
 * Drives TerseReport over a fake console output and checks the text that ends up in its record.
 * Tests of a whole run go through run_through, whose result is false once a test has failed; those
 * about colours, benchmark lines and output errors call the report's methods directly, so the
 * record holds just what these calls wrote. Together they fix when a progress marker ends a line:
 * after 87 characters, or earlier when a line of its own has to follow a part-filled one.
 */
#include "runner/reports/terse_report.h"

#include "runner/test.h"

#include "runner/reports/report_test_support.h"

namespace reports::terse_report {

using namespace orrin;

using testing::FakeConsoleOutput;
using testing::Finished;
using testing::run_through;
using testing::unit_test;

struct TerseFixture {
    // The report's output writes into this record, so it is declared before the report: it is
    // constructed first and destroyed last.
    FakeConsoleOutput::Record record;
    TerseReport report;

    // A value in fail_from makes the output fail from that point on; without it the writes
    // succeed.
    explicit TerseFixture(bool multithreaded = true, std::optional<std::size_t> fail_from = std::nullopt)
        : report(std::make_unique<FakeConsoleOutput>(record, fail_from), settings(multithreaded)) {}

    // Static because it runs in the constructor's initializer list, before the report exists.
    static ConsoleReportSettings settings(bool multithreaded) {
        ConsoleReportSettings result;
        result.multithreaded = multithreaded;
        result.time_limits = TimeLimits{};  // never shown by this format
        return result;
    }
};

// Names run from t0 upwards but never reach the expected text, as a pass is a single character;
// only the count matters.
std::vector<Finished> passes(std::size_t count) {
    std::vector<Finished> results;
    for (std::size_t i = 0; i < count; ++i) results.push_back({unit_test("t" + std::to_string(i)), Passed{}, "", {}});
    return results;
}

// Fits only runs of passes and failures, since the ignored, measured and filtered counts are fixed
// at 0. The leading line feed ends a part-filled line of dots, or leaves a blank line when the
// marker or a failure line has already ended it.
std::string summary_line(std::uint64_t passed, std::uint64_t failed) {
    return "\ntest result: " + std::string(failed == 0 ? "ok" : "FAILED") + ". " + std::to_string(passed) +
           " passed; " + std::to_string(failed) + " failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n";
}

// The failure arrives with one dot on the line, so the marker 1/2 closes that line first and
// counts the pass alone. The 13 ms of the pass appear nowhere, and the captured "boom" waits for
// the failures section at the end of the run.
ORRIN_TEST(worked_example) {
    TerseFixture fixture;
    expect_false(run_through(fixture.report, {{unit_test("a::ok"), Passed{}, "", std::chrono::milliseconds(13)},
                                              {unit_test("a::bad"), Failed{}, "boom\n", {}}}));
    expect_eq(fixture.record.text,
              "\nrunning 2 tests\n"
              ". 1/2\n"
              "a::bad --- FAILED\n"
              "\nfailures:\n"
              "\n---- a::bad stdout ----\nboom\n\n"
              "\nfailures:\n"
              "    a::bad\n" +
                  summary_line(1, 1));
    expect_false(fixture.record.unflushed);
    expect_false(fixture.record.wrote_unflushed_twice);
    return {};
}

// 200 = 87 + 87 + 26: the markers show the running total, 87 and then 174, not the length of the
// line. The last 26 dots get no marker, and the summary's own line feed ends their line.
ORRIN_TEST(two_hundred_passes_make_two_full_lines_and_a_part_one) {
    TerseFixture fixture;
    expect_true(run_through(fixture.report, passes(200)));
    expect_eq(fixture.record.text, "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" +
                                       std::string(87, '.') + " 174/200\n" + std::string(26, '.') +
                                       summary_line(200, 0));
    return {};
}

// The boundary case: the 87th result writes the marker at once, even though no test follows, so
// the summary comes after a blank line.
ORRIN_TEST(exactly_eighty_seven_passes_end_the_line_with_the_marker) {
    TerseFixture fixture;
    expect_true(run_through(fixture.report, passes(87)));
    expect_eq(fixture.record.text, "\nrunning 87 tests\n" + std::string(87, '.') + " 87/87\n" + summary_line(87, 0));
    return {};
}

// With no character on the line yet there is nothing to close, so the failure line directly
// follows the header. The two dots after it start a fresh line, far short of 87.
ORRIN_TEST(a_failure_first_has_no_marker_before_it) {
    TerseFixture fixture;
    std::vector<Finished> results = {{unit_test("a::b"), Failed{}, "", {}}};
    const auto more = passes(2);
    results.insert(results.end(), more.begin(), more.end());
    expect_false(run_through(fixture.report, results));
    expect_true(fixture.record.text.starts_with("\nrunning 3 tests\na::b --- FAILED\n..\nfailures:"), fixture.record.text);
    return {};
}

// The marker says 3/5 because the failure is not yet counted when it closes the line of dots. The
// ignored test then starts a new line. This run is single-threaded and keeps the same layout.
ORRIN_TEST(three_passes_then_a_failure_then_a_dot) {
    TerseFixture fixture(false);
    std::vector<Finished> results = passes(3);
    results.push_back({unit_test("a::b"), Failed{}, "", {}});
    results.push_back({unit_test("z"), Ignored{}, "", {}});
    expect_false(run_through(fixture.report, results));
    expect_true(fixture.record.text.starts_with("\nrunning 5 tests\n... 3/5\na::b --- FAILED\ni\nfailures:\n"), fixture.record.text);
    return {};
}

// The report gets no report_run_start here, so the total in the marker is still 0 and the line
// closes with 2/0. An exceeded time limit is worded and coloured as a plain failure, and the
// benchmark needs no marker since the failure line left the column at 0.
ORRIN_TEST(coloured_items) {
    FakeConsoleOutput::Record record;
    ConsoleReportSettings settings;
    settings.use_colour = true;
    TerseReport report(std::make_unique<FakeConsoleOutput>(record), settings);
    assert_true(report.report_result(unit_test("a"), Passed{}, std::nullopt, "", {}));
    assert_true(report.report_result(unit_test("b"), Ignored{}, std::nullopt, "", {}));
    assert_true(report.report_result(unit_test("c"), TimeLimitExceeded{}, std::nullopt, "", {}));
    assert_true(report.report_result(unit_test("d"), Benchmarked{{1, 1, 1}, 0}, std::nullopt, "", {}));
    expect_eq(record.text,
              "<2>.</><3>i</> 2/0\nc --- <1>FAILED</>\n<6>bench</>:           1.00 ns/iter (+/- 0.00)\n");
    return {};
}

// The final text must be the same in both modes, whether or not the name could be written at the
// start. Starting "t" leaves no trace in it. The name is padded to 6 columns, and the spread is
// the largest less the smallest sample: 3 - 1 = 2.00.
ORRIN_TEST(benchmark_test_line_with_its_result_when_multithreaded) {
    for (const bool multithreaded : {false, true}) {
        auto _ = orrin::context(multithreaded);
        FakeConsoleOutput::Record record;
        ConsoleReportSettings settings;
        settings.multithreaded = multithreaded;
        settings.padding = NamePadding(6, {"b::x"});
        TerseReport report(std::make_unique<FakeConsoleOutput>(record), settings);
        assert_true(report.report_test_start(unit_test("t")));
        assert_true(report.report_test_start(unit_test("b::x")));
        assert_true(report.report_result(unit_test("b::x"), Benchmarked{{2, 1, 3}, 0}, std::nullopt, "", {}));
        expect_eq(record.text, "test b::x   ... bench:           2.00 ns/iter (+/- 2.00)\n");
    }
    return {};
}

// Both failures headings appear with nothing under them: the slow test's captured "out" is not
// shown and its name is not listed, yet the summary counts it as failed.
ORRIN_TEST(only_time_failures_write_an_empty_failures_section) {
    TerseFixture fixture;
    expect_false(run_through(fixture.report, {{unit_test("slow"), TimeLimitExceeded{}, "out", {}}}));
    expect_eq(fixture.record.text,
              "\nrunning 1 test\nslow --- FAILED\n\nfailures:\n\nfailures:\n" + summary_line(0, 1));
    return {};
}

// The extra line needs both conditions, a run of exactly one test and a reason, so each of the
// other rows drops one of them. An ignored test does not fail the run.
ORRIN_TEST(the_ignore_message_line_follows_a_lone_ignored_test) {
    TestDescriptor with_reason = unit_test("a::skipped");
    with_reason.ignore = true;
    with_reason.ignore_message = "not today";
    TestDescriptor without_reason = unit_test("a::skipped");
    without_reason.ignore = true;
    struct Row {
        std::string_view label;
        std::vector<Finished> results;
        bool has_line;
    };
    const Row rows[] = {
        {"lone ignored test with a reason", {{with_reason, Ignored{}, "", {}}}, true},
        {"without a reason", {{without_reason, Ignored{}, "", {}}}, false},
        {"two tests", {{with_reason, Ignored{}, "", {}}, {unit_test("b"), Passed{}, "", {}}}, false},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.label);
        TerseFixture fixture;
        expect_true(run_through(fixture.report, row.results));
        // Starts with the end of the summary, so a match also proves that the line comes after it
        // and is the last thing written.
        const std::string line = "finished in 0.00s\n\ntest: a::skipped, ignore_message: not today\n\n";
        const bool ends_with_line = fixture.record.text.ends_with(line);
        expect_eq(ends_with_line, row.has_line, fixture.record.text);
    }
    return {};
}

ORRIN_TEST(an_output_error_stops_at_once) {
    TerseFixture fixture(true, 3);
    RunSummary summary;
    // Gives the marker its total of 2.
    assert_true(fixture.report.report_run_start(2, std::nullopt));
    assert_true(fixture.report.report_result(unit_test("a"), Passed{}, std::nullopt, "", summary));
    // This call still closes the dot's line with 1/2; the failure line after it is what the output
    // refuses, so none of it is in the text.
    const IoResult failed = fixture.report.report_result(unit_test("b"), Failed{}, std::nullopt, "", summary);
    assert_false(failed);
    expect_eq(failed.error().code, std::error_code(ENOSPC, std::system_category()));
    expect_eq(fixture.record.text, "\nrunning 2 tests\n. 1/2\n");
    // The report must return at the first error and not try a further write or flush.
    expect_eq(fixture.record.calls_after_failure, 0u);
    return {};
}

}  // namespace reports::terse_report
