// The pretty and terse reports of whole runs, the log file, and the options
// that change what a run shows: --show-output, --no-capture, --fail-fast,
// --bench, --report-time and --ensure-time, --color.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/basic_texts.h"
#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

using namespace basic_texts;

// `output` normally ends in its own newline, so the one added here makes the blank line after the
// block. A `note: ` text has no newline of its own, and the added one merely ends its line.
std::string block(const std::string& name, const std::string& output) {
    return "---- " + name + " stdout ----\n" + output + "\n";
}

// A run of fixture_basic on one thread without the three tests whose output
// after a foreign exception is the runner's own choice.
const std::vector<std::string> basic_serial_args = {"--test-threads=1", "--skip", "foreign", "--skip", "thrown",
                                                    "--skip", "non_text"};

// `Alpha` comes before `alpha` because uppercase bytes sort first. 4 passed, 8 failed and 2
// ignored make the 14 selected tests; with the 3 skipped that is the fixture's 17, from which its
// other `filtered out` counts in this file follow. note_line stands only after fails_check, the
// first panic of the run. This must be defined before basic_pretty and basic_terse, whose
// initialisers copy it.
const std::string basic_failures_section =
    "\nfailures:\n\n" + block("basic::Alpha", alpha_upper_output) + block("basic::alpha", alpha_lower_output) +
    block("basic::fails_check", fails_check_output + note_line) +
    block("basic::fails_returned_error", returned_error_output) + block("basic::prints_markup", markup_output) +
    block("basic::prints_odd_bytes", odd_bytes_output) +
    block("basic::should_fail_mismatch", mismatch_output + "note: " + mismatch_message) +
    block("basic::should_fail_no_panic", "note: " + no_panic_message) +
    "\nfailures:\n"
    "    basic::Alpha\n"
    "    basic::alpha\n"
    "    basic::fails_check\n"
    "    basic::fails_returned_error\n"
    "    basic::prints_markup\n"
    "    basic::prints_odd_bytes\n"
    "    basic::should_fail_mismatch\n"
    "    basic::should_fail_no_panic\n"
    "\ntest result: FAILED. 4 passed; 8 failed; 2 ignored; 0 measured; 3 filtered out; finished in S.SSs\n\n";

const std::string basic_pretty =
    "\nrunning 14 tests\n"
    "test basic::Alpha ... FAILED\n"
    "test basic::alpha ... FAILED\n"
    "test basic::fails_check ... FAILED\n"
    "test basic::fails_returned_error ... FAILED\n"
    "test basic::ignored_plain ... ignored\n"
    "test basic::ignored_with_reason ... ignored, " +
    ignore_reason +
    "\n"
    "test basic::passes ... ok\n"
    "test basic::passes_with_output ... ok\n"
    "test basic::prints_markup ... FAILED\n"
    "test basic::prints_odd_bytes ... FAILED\n"
    "test basic::should_fail_mismatch - should panic ... FAILED\n"
    "test basic::should_fail_no_panic - should panic ... FAILED\n"
    "test basic::should_fail_passes - should panic ... ok\n"
    "test basic::should_fail_with_text_passes - should panic ... ok\n" +
    basic_failures_section;

// A failure gets a line of its own, and marks already on the line are closed with the count so
// far: four failures plus `ii..` give 8/14. Four more failures and the last `..` reach 14. That
// final line gets no count, and the newline that opens basic_failures_section ends it, so no blank
// line appears before `failures:` as it does in the pretty report.
const std::string basic_terse =
    "\nrunning 14 tests\n"
    "basic::Alpha --- FAILED\n"
    "basic::alpha --- FAILED\n"
    "basic::fails_check --- FAILED\n"
    "basic::fails_returned_error --- FAILED\n"
    "ii.. 8/14\n"
    "basic::prints_markup --- FAILED\n"
    "basic::prints_odd_bytes --- FAILED\n"
    "basic::should_fail_mismatch --- FAILED\n"
    "basic::should_fail_no_panic --- FAILED\n"
    ".." +
    basic_failures_section;

std::vector<std::string> plus(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(ConsoleReport, EveryOutcomeOfFixtureBasic) {
    // One thread makes results arrive in the order of the names, which a comparison of the whole
    // report needs.
    check_run({fixture_basic, basic_serial_args, {}}, {basic_pretty, "", 101});
    check_run({fixture_basic, plus(basic_serial_args, {"-q"}), {}}, {basic_terse, "", 101});
    // Without a terminal description there is nothing to colour with.
    check_run({fixture_basic, plus(basic_serial_args, {"--color=always"}), {}}, {basic_pretty, "", 101});
}

TEST(ConsoleReport, ForeignExceptionsFailTheirTests) {
    ProcessResult result = run_process({fixture_basic, {"--test-threads=1", "foreign", "thrown"}, {}});
    std::string out = normalise(result.out);
    EXPECT_NE(out.find("test basic::fails_foreign_exception ... FAILED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("test basic::fails_thrown_int ... FAILED\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0 passed; 2 failed;"), std::string::npos) << out;
    // Whatever the runner reports about a foreign exception, the text it carried is not lost.
    EXPECT_NE(out.find("foreign failure"), std::string::npos) << out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

TEST(ConsoleReport, WorkedExampleOnTwoThreads) {
    const std::string rest =
        "\nfailures:\n\n---- a::bad stdout ----\nboom\n\n\nfailures:\n    a::bad\n"
        "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";
    // With two threads the lines follow completion: a::ok comes first although a::bad sorts before
    // it. The terse run closes its line with `1/2` when the failure interrupts it, and the last
    // run shows that ORRIN_TEST_THREADS has the effect of the flag.
    check_run({fixture_worked_example, {"--test-threads=2"}, {}},
              {"\nrunning 2 tests\ntest a::ok ... ok\ntest a::bad ... FAILED\n" + rest, "", 101});
    check_run({fixture_worked_example, {"--test-threads=2", "-q"}, {}},
              {"\nrunning 2 tests\n. 1/2\na::bad --- FAILED\n" + rest, "", 101});
    check_run({fixture_worked_example, {}, {{"ORRIN_TEST_THREADS", "2"}}},
              {"\nrunning 2 tests\ntest a::ok ... ok\ntest a::bad ... FAILED\n" + rest, "", 101});
}

TEST(ConsoleReport, FailureNamesSortByBytesWhileOutputKeepsArrivalOrder) {
    // `lpha` is what `Alpha` and `alpha` have in common, so one case-sensitive filter picks both
    // out of 17 and leaves 15. With FIXTURE_ORDER_GATE set, alpha is expected to arrive first; the
    // result lines and blocks keep that order, while the closing list puts `Alpha` first, as A
    // (65) sorts before a (97).
    check_run({fixture_basic, {"--test-threads=2", "lpha"}, {{"FIXTURE_ORDER_GATE", "1"}}},
              {"\nrunning 2 tests\ntest basic::alpha ... FAILED\ntest basic::Alpha ... FAILED\n"
               "\nfailures:\n\n" +
                   block("basic::alpha", alpha_lower_output) + block("basic::Alpha", alpha_upper_output) +
                   "\nfailures:\n    basic::Alpha\n    basic::alpha\n"
                   "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 15 filtered out; "
                   "finished in S.SSs\n\n",
               "", 101});
}

TEST(ConsoleReport, TerseLinesHold87Results) {
    const std::string dots(87, '.');
    // 200 results fill two lines of 87 and leave 26. The full lines carry a running count, 87 and
    // 174; the remainder gets none, and the newline before `test result` merely ends it.
    check_run({fixture_many, {"-q"}, {}},
              {"\nrunning 200 tests\n" + dots + " 87/200\n" + dots + " 174/200\n" + std::string(26, '.') +
                   "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                   "finished in S.SSs\n\n",
               "", 0});
    // t001 to t099 without t001, t002 and t090 to t099: exactly 87 tests.
    check_run({fixture_many, {"-q", "t0", "--skip", "t09", "--skip", "t001", "--skip", "t002"}, {}},
              {"\nrunning 87 tests\n" + dots +
                   " 87/87\n"
                   "\ntest result: ok. 87 passed; 0 failed; 0 ignored; 0 measured; 113 filtered out; "
                   "finished in S.SSs\n\n",
               "", 0});
}

TEST(ConsoleReport, ShowOutputAddsTheSuccessesSection) {
    // basic::passes prints nothing and so has no block, only a place in the list of names. The
    // other test's block holds its stdout, its stderr and a thread's output in a single text.
    const std::string successes = "\nsuccesses:\n\n" +
                                  block("basic::passes_with_output", "via cout\nvia print\nvia eprint\nfrom thread\n") +
                                  "\nsuccesses:\n    basic::passes\n    basic::passes_with_output\n";
    const std::string summary =
        "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out; finished in S.SSs\n\n";
    check_run({fixture_basic, {"--test-threads=1", "--show-output", "basic::passes"}, {}},
              {"\nrunning 2 tests\ntest basic::passes ... ok\ntest basic::passes_with_output ... ok\n" + successes +
                   summary,
               "", 0});
    // `substr(1)` drops the newline that opens `successes`, because the one written after `..`
    // takes its place: the terse report has no blank line there.
    check_run({fixture_basic, {"--test-threads=1", "--show-output", "-q", "basic::passes"}, {}},
              {"\nrunning 2 tests\n..\n" + successes.substr(1) + summary, "", 0});
    check_run({fixture_basic, {"--test-threads=1", "basic::passes"}, {}},
              {"\nrunning 2 tests\ntest basic::passes ... ok\ntest basic::passes_with_output ... ok\n" + summary, "",
               0});
}

TEST(ConsoleReport, NoCaptureWritesOutputInPlace) {
    // Stdout text lands right behind `... `, so the first printed line shares the test's line and
    // `ok` starts a new one. `via eprint` goes to stderr, where a captured run would have put it
    // in the block.
    const std::string out =
        "\nrunning 1 test\ntest basic::passes_with_output ... via cout\nvia print\nfrom thread\nok\n"
        "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 16 filtered out; finished in S.SSs\n\n";
    const std::vector<std::string> args = {"--test-threads=1", "--exact", "basic::passes_with_output"};
    check_run({fixture_basic, plus(args, {"--no-capture"}), {}}, {out, "via eprint\n", 0});
    check_run({fixture_basic, plus(args, {"--nocapture"}), {}}, {out, "via eprint\n", 0});
    check_run({fixture_basic, args, {{"ORRIN_TEST_NOCAPTURE", ""}}}, {out, "via eprint\n", 0});
    // Nothing was captured, so `--show-output` has no block to show and prints just the headings
    // and the name. The section is inserted at the newline before `test result`, where the result
    // lines end.
    check_run({fixture_basic, plus(args, {"--no-capture", "--show-output"}), {}},
              {out.substr(0, out.find("\ntest result")) +
                   "\nsuccesses:\n\nsuccesses:\n    basic::passes_with_output\n" + out.substr(out.find("\ntest result")),
               "via eprint\n", 0});
}

TEST(ConsoleReport, FailFastStopsAfterTheFirstFailure) {
    // `passes` matches four tests and `prints_markup` one, hence 5 running. After the first
    // failure the two should-panic tests that would follow are neither started nor counted: 2
    // passed, 1 failed and 12 filtered out add up to 15 of 17.
    check_run({fixture_basic, {"-Z", "unstable-options", "--fail-fast", "--test-threads=1", "passes", "prints_markup"},
               preview()},
              {"\nrunning 5 tests\ntest basic::passes ... ok\ntest basic::passes_with_output ... ok\n"
               "test basic::prints_markup ... FAILED\n"
               "\nfailures:\n\n" +
                   block("basic::prints_markup", markup_output) +
                   "\nfailures:\n    basic::prints_markup\n"
                   "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 12 filtered out; "
                   "finished in S.SSs\n\n",
               "", 101});

    // Two threads: slow::sleeps is left running; the run ends without waiting for it.
    Env env = preview();
    env.emplace_back("FIXTURE_SLEEP_MS", "3000");
    // slow::sleeps is missing from the result lines and from the summary, where 1 failed and 1
    // filtered out account for two of the three tests.
    ProcessResult result = check_run(
        {fixture_slow, {"-Z", "unstable-options", "--fail-fast", "--test-threads=2", "fails_fast", "slow::sleeps"}, env},
        {"\nrunning 2 tests\ntest slow::fails_fast ... FAILED\n\nfailures:\n\n" +
             block("slow::fails_fast", "Error: fast failure\n") +
             "\nfailures:\n    slow::fails_fast\n"
             "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n",
         "", 101},
        "tests/fixtures/fixture_slow.cpp");
    // The sleeper takes 3 seconds, so an end before 2.5 shows that the run did not wait for it,
    // with some room left for a slow machine.
    EXPECT_LT(result.seconds, 2.5);
}

TEST(ConsoleReport, BenchmarksRunAsTestsOrAreMeasured) {
    // Names are padded to the longest benchmark name so that the `...` line up: `bench::iter` is
    // 10 characters shorter and gets 10 more spaces. MEDIAN and SPREAD replace the measured
    // figures, which change between runs.
    const std::string bench_lines =
        "test bench::iter           ... bench: MEDIAN ns/iter (+/- SPREAD)\n"
        "test bench::iter_long_name ... bench: MEDIAN ns/iter (+/- SPREAD)\n";
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    // Without `--bench` the benchmarks count as passed tests and sort by name among the others.
    // With it they are counted as measured and come after bench::plain, which is ignored unless
    // `--test` is given too. In the terse row the mark `i` is directly followed by the first
    // benchmark line, with no newline between.
    const std::vector<Row> rows = {
        {{},
         "\nrunning 3 tests\ntest bench::iter ... ok\ntest bench::iter_long_name ... ok\ntest bench::plain ... ok\n"
         "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n"},
        {{"--bench"},
         "\nrunning 3 tests\ntest bench::plain ... ignored\n" + bench_lines +
             "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 2 measured; 0 filtered out; finished in S.SSs\n\n"},
        {{"--bench", "--test"},
         "\nrunning 3 tests\ntest bench::plain ... ok\n" + bench_lines +
             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 2 measured; 0 filtered out; finished in S.SSs\n\n"},
        {{"--bench", "-q"},
         "\nrunning 3 tests\ni" + bench_lines +
             "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 2 measured; 0 filtered out; finished in S.SSs\n\n"},
    };
    for (const auto& row : rows) {
        check_run({fixture_bench, plus({"--test-threads=1"}, row.args), {}}, {row.out, "", 0},
                  "tests/fixtures/fixture_bench.cpp");
    }
}

// fixture_slow's tests sleep 30 ms; a unit limit of 0,1 makes that slow and over the limit.
Env slow_env(std::vector<std::pair<std::string, std::string>> more) {
    Env env = preview();
    env.emplace_back("FIXTURE_SLEEP_MS", "30");
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

TEST(ConsoleReport, ExecutionTimesAndTimeLimits) {
    const std::vector<std::string> args = {"-Z", "unstable-options", "--test-threads=1", "sleeps"};
    // The unit limit does not touch slow::integration_sleeps, which passes under
    // ORRIN_TEST_TIME_UNIT=0,1 and answers to ORRIN_TEST_TIME_INTEGRATION instead.
    const std::string head = "\nrunning 2 tests\ntest slow::integration_sleeps ... ok <S.SSSs>\n";
    struct Row {
        std::vector<std::string> more_args;
        Env env;
        Expected expected;
    };
    // A limit is `warn,critical` in milliseconds. With 0,1 a sleep of 30 ms is over the critical
    // 1: `--report-time` still says ok, while `--ensure-time` turns it into a failure with status
    // 101. The last row swaps the roles, 1000,2000 being ample for the unit test while the
    // integration test exceeds its 1. The terse row expects plain `failures:` headings with no
    // name under them.
    const std::vector<Row> rows = {
        {{"--report-time"},
         slow_env({{"ORRIN_TEST_TIME_UNIT", "0,1"}}),
         {head + "test slow::sleeps ... ok <S.SSSs>\n"
                 "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n",
          "", 0}},
        {{"--ensure-time"},
         slow_env({{"ORRIN_TEST_TIME_UNIT", "0,1"}}),
         {head + "test slow::sleeps ... FAILED (time limit exceeded) <S.SSSs>\n"
                 "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    slow::sleeps\n"
                 "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; "
                 "finished in S.SSs\n\n",
          "", 101}},
        {{"--ensure-time", "-q"},
         slow_env({{"ORRIN_TEST_TIME_UNIT", "0,1"}}),
         {"\nrunning 2 tests\n. 1/2\nslow::sleeps --- FAILED\n\nfailures:\n\nfailures:\n"
          "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n",
          "", 101}},
        {{"--ensure-time"},
         slow_env({{"ORRIN_TEST_TIME_UNIT", "1000,2000"}, {"ORRIN_TEST_TIME_INTEGRATION", "0,1"}}),
         {"\nrunning 2 tests\ntest slow::integration_sleeps ... FAILED (time limit exceeded) <S.SSSs>\n"
          "test slow::sleeps ... ok <S.SSSs>\n"
          "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    slow::integration_sleeps\n"
          "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n",
          "", 101}},
    };
    for (const auto& row : rows) {
        check_run({fixture_slow, plus(args, row.more_args), row.env}, row.expected, "tests/fixtures/fixture_slow.cpp");
    }
}

// The terminal's own strings, asked of the terminal database through tput.
std::optional<std::string> tput(const std::vector<std::string>& args) {
    // An absent program and a failing call both give nullopt, which the callers treat as a missing
    // prerequisite. The terminal is named with `-T`, so no TERM is needed in the environment.
    auto program = find_program("tput");
    if (!program) return std::nullopt;
    ProcessResult result = run_process({*program, args, {}});
    if (result.status != 0) return std::nullopt;
    return result.out;
}

TEST(ConsoleReport, ColouredResultsAndTimes) {
    // `setaf` takes a colour number, 1 for red, 2 for green and 3 for yellow; `sgr0` turns
    // attributes off. Asking the database instead of writing out escape codes keeps the
    // expectation equal to this machine's own xterm description.
    auto red = tput({"-T", "xterm", "setaf", "1"});
    auto green = tput({"-T", "xterm", "setaf", "2"});
    auto yellow = tput({"-T", "xterm", "setaf", "3"});
    auto reset = tput({"-T", "xterm", "sgr0"});
    if (!red || !green || !yellow || !reset) return skip_or_fail_when_missing("tput or the xterm description");
    auto coloured = [&](const std::string& colour, const std::string& text) { return colour + text + *reset; };
    const std::vector<std::string> args = {"-Z", "unstable-options", "--test-threads=1", "--report-time",
                                           "--color=always", "sleeps"};
    const std::string summary = "\ntest result: " + coloured(*green, "ok") +
                                ". 2 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n";
    const std::string integration_line = "test slow::integration_sleeps ... " + coloured(*green, "ok") + " <S.SSSs>\n";
    struct Row {
        std::string unit_limits;
        std::string colour;
    };
    // 30 ms against 0,1 passes the critical time and makes the time red; against 0,1000 it passes
    // only the warn time and makes it yellow. `ok` stays green in both, since `--report-time` does
    // not fail a test. The colour starts at the space before `<`.
    for (const Row& row : {Row{"0,1", *red}, Row{"0,1000", *yellow}}) {
        check_run({fixture_slow, args, slow_env({{"ORRIN_TEST_TIME_UNIT", row.unit_limits}, {"TERM", "xterm"}})},
                  {"\nrunning 2 tests\n" + integration_line + "test slow::sleeps ... " + coloured(*green, "ok") +
                       coloured(row.colour, " <S.SSSs>") + "\n" + summary,
                   "", 0},
                  "tests/fixtures/fixture_slow.cpp");
    }
}

TEST(ConsoleReport, ColouredTerseAndBuiltInDescription) {
    auto green = tput({"-T", "xterm", "setaf", "2"});
    auto reset = tput({"-T", "xterm", "sgr0"});
    if (!green || !reset) return skip_or_fail_when_missing("tput or the xterm description");
    const std::string rest = ". 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in S.SSs\n\n";
    // The mark is coloured and reset on its own, and so is the `ok` of the summary; the text
    // around them stays plain.
    check_run({orrin_tests, {"-q", "--color=always"}, {{"TERM", "xterm"}}},
              {"\nrunning 1 test\n" + *green + "." + *reset + "\ntest result: " + *green + "ok" + *reset + rest, "", 0});
    // No description for the terminal's name: the one built-in description applies under mintty.
    check_run({orrin_tests, {"--color=always"}, {{"TERM", "no-such-terminal"}, {"MSYSCON", "mintty.exe"}}},
              {"\nrunning 1 test\ntest tests::randomized_binding_values_follow_logical_slice_order ... "
               "\x1b[32mok\x1b[0m\n\ntest result: \x1b[32mok\x1b[0m" +
                   rest,
               "", 0});
    // The same unknown terminal name without MSYSCON: `--color=always` then yields plain text, so
    // the built-in description is no general fallback.
    check_run({orrin_tests, {"--color=always"}, {{"TERM", "no-such-terminal"}}},
              {"\nrunning 1 test\ntest tests::randomized_binding_values_follow_logical_slice_order ... ok\n"
               "\ntest result: ok" +
                   rest,
               "", 0});
}

TEST(ConsoleReport, ShuffleSeedIsAnnounced) {
    const std::string out =
        "\nrunning 1 test (shuffle seed: 42)\ntest basic::passes ... ok\n"
        "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 16 filtered out; finished in S.SSs\n\n";
    const std::vector<std::string> args = {"-Z", "unstable-options", "--exact", "basic::passes"};
    check_run({fixture_basic, plus(args, {"--shuffle-seed", "42"}), preview()}, {out, "", 0});
    Env env = preview();
    // The variable must give the same run as the flag, which means that it turns shuffling on
    // without a shuffle option.
    env.emplace_back("ORRIN_TEST_SHUFFLE_SEED", "42");
    check_run({fixture_basic, args, env}, {out, "", 0});
    // No seed is given, so its value cannot be foretold and only its form, a run of digits in the
    // header, is checked.
    ProcessResult clock_seeded = run_process({fixture_basic, plus(args, {"--shuffle"}), preview()});
    EXPECT_TRUE(std::regex_search(clock_seeded.out, std::regex("^\nrunning 1 test \\(shuffle seed: [0-9]+\\)\n")))
        << clock_seeded.out;
    EXPECT_EQ(clock_seeded.status, 0);
}

TEST(ConsoleReport, LogFileHoldsOneLinePerResult) {
    std::string path = temp_path("run.log");
    // A log left by an earlier run could satisfy the reading below even if this run wrote none.
    std::filesystem::remove(path);
    check_run({fixture_basic, plus(basic_serial_args, {"--logfile", path}), {}},
              {basic_pretty, "warning: `--logfile` is deprecated", 101});
    auto log = read_file(path);
    ASSERT_TRUE(log);
    // The outcome stands before the name, and a reason or message goes between them with its own
    // line breaks kept, so the entry of should_fail_mismatch covers several lines. Ordinary
    // failures give no message. The text is compared outside check_run, so its placeholders have
    // to be expanded here.
    EXPECT_EQ(*log, expand_positions("failed basic::Alpha\n"
                                     "failed basic::alpha\n"
                                     "failed basic::fails_check\n"
                                     "failed basic::fails_returned_error\n"
                                     "ignored basic::ignored_plain\n"
                                     "ignored: " +
                                         ignore_reason +
                                         " basic::ignored_with_reason\n"
                                         "ok basic::passes\n"
                                         "ok basic::passes_with_output\n"
                                         "failed basic::prints_markup\n"
                                         "failed basic::prints_odd_bytes\n"
                                         "failed: " +
                                         mismatch_message +
                                         " basic::should_fail_mismatch\n"
                                         "failed: " +
                                         no_panic_message +
                                         " basic::should_fail_no_panic\n"
                                         "ok basic::should_fail_passes\n"
                                         "ok basic::should_fail_with_text_passes\n",
                                     basic_source));
}

TEST(ConsoleReport, LogFileIsTruncatedAndCarriesTimesInEveryFormat) {
    for (const char* format : {"pretty", "terse", "json", "junit"}) {
        SCOPED_TRACE(format);
        std::string path = temp_path("times.log");
        {
            // The old content is longer than the log to come, which is 62 bytes once normalised,
            // so remains of it would show if the file were not truncated.
            std::string old(200, 'x');
            std::FILE* file = std::fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fwrite(old.data(), 1, old.size(), file);
            std::fclose(file);
        }
        ProcessResult result =
            run_process({fixture_slow,
                         {"-Z", "unstable-options", "--test-threads=1", "--report-time", "--format", format,
                          "--logfile", path, "sleeps"},
                         slow_env({})});
        EXPECT_EQ(result.err, "warning: `--logfile` is deprecated");
        EXPECT_EQ(result.status, 0);
        auto log = read_file(path);
        ASSERT_TRUE(log);
        // The same two lines are expected for each `--format`: the log does not follow the
        // console's format.
        EXPECT_EQ(normalise(*log), "ok slow::integration_sleeps <S.SSSs>\nok slow::sleeps <S.SSSs>\n");
    }
}

TEST(ConsoleReport, LogFileThatCannotBeCreatedStopsTheRun) {
    std::string path = temp_path("missing") + "/run.log";
    ProcessResult result = run_process({fixture_basic, {"--logfile", path}, {}});
    EXPECT_EQ(result.out, "");
    // The warning has no newline of its own, so the error text joins it on one line. Together with
    // the empty stdout this shows that the log is opened before the report's header is written.
    EXPECT_TRUE(std::regex_match(result.err, std::regex("warning: `--logfile` is deprecatederror: [^\n]+\n")))
        << result.err;
    EXPECT_EQ(result.status, 101);
}

}  // namespace
}  // namespace orrin::e2e
