// The executable's command line as a user meets it: the typical run, the help
// text, refusals, invalid settings and output that cannot be written.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// The whole expected stdout of orrin_tests, which holds a single test. `S.SSs` takes the place of
// the duration, which differs from run to run. Rows that turn capture off expect this same text,
// so the test must print nothing itself.
const std::string typical_run =
    "\nrunning 1 test\n"
    "test tests::randomized_binding_values_follow_logical_slice_order ... ok\n"
    "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";

// Same wording as basic_texts::note_line, which this file does not include, so a change to the
// note has to be made in both places. It closes the stderr text when the runner stops on its main
// thread.
const std::string note_line = "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";

TEST(CommandLine, TypicalRunWithoutArguments) {
    check_run({orrin_tests, {}, {}}, {typical_run, "", 0});
}

TEST(CommandLine, AcceptedVariationsRunTheTestAsUsual) {
    // Every row must end in the same report. A sign is allowed in a thread count, as in `+2`.
    // `--nocapture` and `--no-capture` count as two options, so the pair is not refused as a
    // repeat, while `--no-capture` twice is. `-q` asks for the terse report, yet an explicit
    // `--format pretty` wins over it. With `--exact` the filter has to be the full name including
    // `tests::`.
    const std::vector<ProcessRequest> rows = {
        {orrin_tests, {"--test-threads=+2"}, {}},
        {orrin_tests, {"--test-threads", "1"}, {}},
        {orrin_tests, {"--nocapture", "--no-capture"}, {}},
        {orrin_tests, {"--exact", "tests::randomized_binding_values_follow_logical_slice_order"}, {}},
        {orrin_tests, {"-q", "--format", "pretty"}, {}},
        {orrin_tests, {}, {{"ORRIN_TEST_THREADS", "+3"}}},
        {orrin_tests, {}, {{"ORRIN_TEST_NOCAPTURE", "0"}}},
    };
    for (const auto& row : rows) check_run(row, {typical_run, "", 0});
}

TEST(CommandLine, FiltersThatSelectNothing) {
    const std::string empty_run =
        "\nrunning 0 tests\n"
        "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n";
    // Selecting nothing is still a success with status 0. `Randomized` does not match because
    // filters are case-sensitive, and `randomized` under `--exact` because it is only part of the
    // name. `--skip tests` removes the test through its `tests::` prefix. `--ignored` keeps only
    // tests marked as ignored, which this one is not.
    const std::vector<std::vector<std::string>> rows = {
        {"Randomized"},
        {"--exact", "randomized"},
        {"--skip", "tests"},
        {"--skip", ""},
        {"--ignored"},
    };
    for (const auto& args : rows) check_run({orrin_tests, args, {}}, {empty_run, "", 0});
}

// The help rows, laid out at column 24; `lines` are already wrapped at 54.
std::string row(const std::string& left, const std::vector<std::string>& lines) {
    const std::string indent(24, ' ');
    std::string text = left;
    // A left part shorter than 24 is padded and shares its line with the first description line;
    // from 24 on the description starts on a new line. The `--list` entry is 15 characters with
    // its indent and trailing space, so 9 spaces follow; `--include-ignored` takes 26 and breaks.
    // `-Z unstable-options` is 23, which leaves exactly one space.
    if (text.size() < 24) {
        text += std::string(24 - text.size(), ' ');
    } else {
        text += "\n" + indent;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n" + indent) + lines[i];
    return text + "\n";
}

// Ends right after the `--force-run-in-process` line. That entry is 31 characters wide, past
// column 24, so its description starts on the next line, where expect_usage takes over with a
// pattern.
std::string usage_before_force_run(const std::string& invocation) {
    return "Usage: " + invocation + " [OPTIONS] [FILTERS...]\n\nOptions:\n" +
           row("        --include-ignored ", {"Run ignored and not ignored tests"}) +
           row("        --ignored ", {"Run only ignored tests"}) + "        --force-run-in-process \n";
}

std::string usage_after_force_run() {
    // Shared by the `--report-time` and `--ensure-time` entries, already broken into lines. The
    // first line is 53 characters, so adding ` and` would exceed the 54 allowed.
    const std::vector<std::string> time_settings = {"`ORRIN_TEST_TIME_UNIT`, `ORRIN_TEST_TIME_INTEGRATION`",
                                                    "and", "`ORRIN_TEST_TIME_DOCTEST` environment variables."};
    std::vector<std::string> report_time = {"Show execution time of each test.",
                                            "Threshold values for colorized output can be", "configured via"};
    report_time.insert(report_time.end(), time_settings.begin(), time_settings.end());
    report_time.insert(report_time.end(),
                       {"Expected format of environment variable is", "`VARIABLE=WARN_TIME,CRITICAL_TIME`.",
                        "Durations must be specified in milliseconds, e.g.", "`500,2000` means that the warn time",
                        "is 0.5 seconds, and the critical time is 2 seconds.", "Not available for --format=terse"});
    std::vector<std::string> ensure_time = {"Treat excess of the test execution time limit as", "error.",
                                            "Threshold values for this option can be configured via"};
    ensure_time.insert(ensure_time.end(), time_settings.begin(), time_settings.end());
    ensure_time.insert(ensure_time.end(),
                       {"Expected format of environment variable is", "`VARIABLE=WARN_TIME,CRITICAL_TIME`.",
                        "`CRITICAL_TIME` here means the limit that should not", "be exceeded by test."});
    // The order of the terms is the order in which the options must appear: expect_usage searches
    // for this result as one string, and a single moved or reworded line makes the search fail.
    // Left parts that end in a space belong to flags; options that take a value end in its name or
    // choices instead.
    return row("        --exclude-should-panic ", {"Excludes tests marked as should_panic"}) +
           row("        --test ", {"Run tests and not benchmarks"}) +
           row("        --bench ", {"Run benchmarks instead of tests"}) +
           row("        --list ", {"List all tests and benchmarks"}) +
           row("        --fail-fast ", {"Don't start new tests after the first failure"}) +
           row("    -h, --help ", {"Display this message"}) +
           row("        --logfile PATH", {"Write logs to the specified file (deprecated)"}) +
           row("        --no-capture ", {"don't capture stdout/stderr of each task, allow", "printing directly"}) +
           row("        --test-threads n_threads", {"Number of threads used for running tests in parallel"}) +
           row("        --skip FILTER",
               {"Skip tests whose names contain FILTER (this flag can", "be used multiple times)"}) +
           row("    -q, --quiet ", {"Display one character per test instead of one line.", "Alias to --format=terse"}) +
           row("        --exact ", {"Exactly match filters rather than by substring"}) +
           row("        --color auto|always|never",
               {"Configure coloring of output:", "auto = colorize if stdout is a tty and tests are run",
                "on serially (default);", "always = always colorize output;", "never = never colorize output;"}) +
           row("        --format pretty|terse|json|junit",
               {"Configure formatting of output:", "pretty = Print verbose output;",
                "terse = Display one character per test;", "json = Output a json document;",
                "junit = Output a JUnit document"}) +
           row("        --show-output ", {"Show captured stdout of successful tests"}) +
           row("    -Z unstable-options",
               {"Enable preview-only flags:", "unstable-options = Allow use of experimental features"}) +
           row("        --report-time ", report_time) + row("        --ensure-time ", ensure_time) +
           row("        --shuffle ", {"Run tests in random order"}) +
           row("        --shuffle-seed SEED",
               {"Run tests in random order; seed the random number", "generator with SEED"}) +
           "\n\n"
           "The FILTER string is tested against the name of all tests, and only those\n"
           "tests whose names contain the filter are run. Multiple filter strings may\n"
           "be passed, which will run all tests matching any of the filters.\n"
           "\n"
           "By default, all tests are run in parallel. This can be altered with the\n"
           "--test-threads flag when running tests (set it to 1).\n"
           "\n"
           "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
           "the tests in random order. Pass the generated \"shuffle seed\" to\n"
           "--shuffle-seed to run the tests in the same order again. Note that\n"
           "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
           "parallel.\n"
           "\n"
           "All tests have their standard output and standard error captured by default.\n"
           "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
           "Logging is not captured by default.\n"
           "\n"
           "Test Attributes:\n"
           "\n";
}

// The help text up to the implementer's own wording (the --force-run-in-process
// line and the four test-attribute entries), which is checked for its shape.
void expect_usage(const std::string& out, const std::string& invocation) {
    const std::string head = usage_before_force_run(invocation);
    // `substr` clamps to the end of the text, so short output fails the comparison instead of
    // throwing. Passing it also proves that `out` is at least as long as `head`, which the later
    // `substr(head.size(), ...)` needs. A failed ASSERT leaves only this function; the caller goes
    // on to its own checks.
    ASSERT_EQ(out.substr(0, head.size()), head);
    const std::string tail = usage_after_force_run();
    auto tail_at = out.find(tail, head.size());
    ASSERT_NE(tail_at, std::string::npos) << "the text from --exclude-should-panic on differs";
    std::string force_run_help = out.substr(head.size(), tail_at - head.size());
    // One or more lines, each indented by exactly 24 spaces and not blank. regex_match has to
    // consume the whole string, so a stray line between the two fixed parts is caught too.
    EXPECT_TRUE(std::regex_match(force_run_help, std::regex("( {24}[^ \n][^\n]*\n)+"))) << force_run_help;
    std::string attributes = out.substr(tail_at + tail.size());
    // `{4,}` counts lines, not entries: four entries need at least four lines, and an entry that
    // wraps adds more. Blank or unindented lines are refused up to the very end of the output.
    EXPECT_TRUE(std::regex_match(attributes, std::regex("( +[^ \n][^\n]*\n){4,}"))) << attributes;
}

TEST(CommandLine, HelpIsPrintedAndNothingRuns) {
    // Help also answers to `--h`, and to `-qh`, which joins two short flags. The last two rows
    // show that help is given before option values are judged; an unknown option next to `--help`
    // is still refused, as the refusal table below checks.
    const std::vector<std::vector<std::string>> rows = {
        {"--help"}, {"-h"}, {"--h"}, {"-qh"}, {"--help", "--color=purple"}, {"--help", "--format=xml"},
    };
    for (const auto& args : rows) {
        ProcessRequest request{orrin_tests, args, {}};
        SCOPED_TRACE(describe(request));
        ProcessResult result = run_process(request);
        expect_usage(result.out, orrin_tests);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(CommandLine, HelpEqualsTheOptionsGoldenText) {
    // expect_usage leaves room for the runner's own wording; this comparison does not, since it
    // holds the help text against the file byte for byte once the program name is swapped.
    auto golden = read_file(std::string(ORRIN_E2E_SOURCE_DIR) + "/runner/options/testdata/usage.txt");
    if (!golden) return skip_or_fail_when_missing("runner/options/testdata/usage.txt");
    // The golden text was written for some invocation name; put ours in its place.
    const std::string prefix = "Usage: ";
    const std::string suffix = " [OPTIONS] [FILTERS...]\n";
    auto end = golden->find(suffix);
    // Stops here when the usage line has another shape, because `substr(end)` below would throw
    // for npos. `end` is where the suffix begins, so the part that is kept starts with `
    // [OPTIONS]` and only the name before it is replaced.
    ASSERT_TRUE(golden->starts_with(prefix) && end != std::string::npos);
    std::string expected = prefix + orrin_tests + golden->substr(end);
    ProcessResult result = run_process({orrin_tests, {"--help"}, {}});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.status, 0);
}

TEST(CommandLine, RefusalsEndWithOneErrorLineAndStatus101) {
    struct Row {
        std::vector<std::string> args;
        Env env;
        std::string message;
    };
    // `--help --bogus` is refused despite the help request, and `--test-threads --exact` takes
    // `--exact` as the value and fails to read it as a number. 18446744073709551616 is 2^64, one
    // more than a 64-bit unsigned integer holds. Preview-only options need both the preview
    // environment and `-Z unstable-options`: `--format junit` has the first without the second and
    // is refused, and so is `-Z unstable-options` without the environment.
    const std::vector<Row> rows = {
        {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--foo=bar"}, {}, "Unrecognized option: 'foo'"},
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"--exact="}, {}, "Option 'exact' does not take an argument"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"--help", "--help"}, {}, "Option 'help' given more than once"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"--no-capture", "--no-capture"}, {}, "Option 'no-capture' given more than once"},
        {{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "--exact"},
         {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads="}, {}, "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--test-threads=18446744073709551616"},
         {},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {{"--color=Always"}, {}, "argument for --color must be auto, always, or never (was Always)"},
        {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
        {{"--format=xml"}, {}, "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"-Z", "unstable-options", "--format=xml"},
         preview(),
         "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--format", "json"}, {}, "The \"json\" format is only accepted on the preview channel with -Z unstable-options"},
        {{"--format", "junit"}, preview(),
         "The \"junit\" format is only accepted on the preview channel with -Z unstable-options"},
        {{"--fail-fast", "--shuffle"}, {},
         "The \"fail-fast\" flag is only accepted on the preview channel with -Z unstable-options"},
        {{"--report-time"}, {}, "The \"report-time\" flag is only accepted on the preview channel with -Z unstable-options"},
        {{"--shuffle-seed", "1"}, {},
         "The \"shuffle-seed\" option is only accepted on the preview channel with -Z unstable-options"},
        {{"-Z", "unstable-options"}, {}, "the option `Z` is only accepted on the preview channel"},
        {{"-Z", "other"}, preview(), "Unrecognized option to `Z`"},
        {{"-Z", "unstable-options", "-Z", "unstable-options"}, preview(), "Option 'Z' given more than once"},
        {{"--include-ignored", "--ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
        {{"-Z", "unstable-options", "--shuffle-seed", "+"}, preview(),
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed=18446744073709551616"}, preview(),
         "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
    };
    // Empty stdout shows that the refusal comes before the run's header is printed, and the exact
    // stderr that nothing follows the one error line.
    for (const auto& row : rows) check_run({orrin_tests, row.args, row.env}, {"", "error: " + row.message + "\n", 101});
}

// A setting the runner cannot use stops it on the main thread before any output.
TEST(CommandLine, InvalidSettingsStopTheRunner) {
    struct Row {
        std::vector<std::string> args;
        Env env;
        std::string message;
    };
    const std::string time_args[] = {"-Z", "unstable-options", "--report-time"};
    std::vector<std::string> report_time(std::begin(time_args), std::end(time_args));
    auto with_preview = [](Env env) {
        env.emplace_back("ORRIN_PREVIEW_FEATURES", "1");
        return env;
    };
    // For `1, 2` the split at the comma leaves ` 2` with its space, hence the two spaces near the
    // end of the message. `3,2` is well formed but puts the warn time 3 above the critical time 2.
    // The time variables are tried together with `--report-time`, the option that makes use of
    // them.
    const std::vector<Row> rows = {
        {{}, {{"ORRIN_TEST_THREADS", "0"}}, "ORRIN_TEST_THREADS is `0`, should be a positive integer."},
        {{}, {{"ORRIN_TEST_THREADS", "-1"}}, "ORRIN_TEST_THREADS is `-1`, should be a positive integer."},
        {{}, {{"ORRIN_TEST_THREADS", ""}}, "ORRIN_TEST_THREADS is ``, should be a positive integer."},
        {{}, {{"ORRIN_TEST_THREADS", "two"}}, "ORRIN_TEST_THREADS is `two`, should be a positive integer."},
        {{"-Z", "unstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "abc"}}),
         "ORRIN_TEST_SHUFFLE_SEED is `abc`, should be a number."},
        {report_time, with_preview({{"ORRIN_TEST_TIME_UNIT", "5"}}),
         "Duration variable ORRIN_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 5"},
        {report_time, with_preview({{"ORRIN_TEST_TIME_INTEGRATION", "1, 2"}}),
         "Duration value in variable ORRIN_TEST_TIME_INTEGRATION is expected to be a number, but got  2"},
        {report_time, with_preview({{"ORRIN_TEST_TIME_DOCTEST", "3,2"}}),
         "Test execution warn time should be less or equal to the critical time"},
    };
    for (const auto& row : rows) {
        ProcessRequest request{orrin_tests, row.args, row.env};
        SCOPED_TRACE(describe(request));
        ProcessResult result = run_process(request);
        EXPECT_EQ(result.out, "");
        // The stop is reported as a panic, so the thread id and the position are reduced to `TID`
        // and `<location>` before comparing. The message and the note must still match exactly.
        EXPECT_EQ(normalise_stop_location(normalise(result.err)),
                  "\nthread 'main' (TID) panicked at <location>:\n" + row.message + "\n" + note_line);
        EXPECT_EQ(result.status, 101);
    }
}

TEST(CommandLine, ArgumentThatIsNotUtf8StopsTheRunner) {
    ProcessResult result = run_process({orrin_tests, {"--exact", "bad\xff"}, {}});
    EXPECT_EQ(result.out, "");
    // The wording is left open: one non-empty message line, then any number of further lines, then
    // the note. The byte 0xFF cannot occur in UTF-8, which makes the argument invalid.
    EXPECT_TRUE(std::regex_match(normalise_stop_location(normalise(result.err)),
                                 std::regex("\nthread 'main' \\(TID\\) panicked at <location>:\n[^\n]+\n(.*\n)*" +
                                            std::string("note: run with `ORRIN_BACKTRACE=1` environment variable "
                                                        "to display a backtrace\n"))))
        << result.err;
    EXPECT_EQ(result.status, 101);
}

TEST(CommandLine, OutputThatCannotBeWrittenEndsWithOneErrorLine) {
    struct Row {
        std::vector<std::string> args;
        Env env;
        StdoutTarget target;
        std::string pattern;
    };
    // A closed stdout and /dev/full, where writes fail for lack of space, must both surface as an
    // error and not as a silently shortened report. `--list` has its own prefix before the reason,
    // while the run formats share the plain `error: `. The reason itself is left open.
    const std::vector<Row> rows = {
        {{}, {}, StdoutTarget::Closed, "error: [^\n]+\n"},
        {{}, {}, StdoutTarget::DevFull, "error: [^\n]+\n"},
        {{"-q"}, {}, StdoutTarget::DevFull, "error: [^\n]+\n"},
        {{"-Z", "unstable-options", "--format=json"}, preview(), StdoutTarget::DevFull, "error: [^\n]+\n"},
        {{"-Z", "unstable-options", "--format=junit"}, preview(), StdoutTarget::DevFull, "error: [^\n]+\n"},
        {{"--list"}, {}, StdoutTarget::Closed, "error: io error when listing tests: [^\n]+\n"},
        {{"--list"}, {}, StdoutTarget::DevFull, "error: io error when listing tests: [^\n]+\n"},
    };
    for (const auto& row : rows) {
        ProcessRequest request{orrin_tests, row.args, row.env, row.target};
        SCOPED_TRACE(describe(request) + (row.target == StdoutTarget::Closed ? " >&-" : " >/dev/full"));
        ProcessResult result = run_process(request);
        // The pattern allows one line only, so an error that is reported a second time fails the
        // match.
        EXPECT_TRUE(std::regex_match(result.err, std::regex(row.pattern))) << result.err;
        EXPECT_EQ(result.status, 101);
    }
}

}  // namespace
}  // namespace orrin::e2e
