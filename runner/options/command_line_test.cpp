#include "runner/options/command_line.h"

#include "runner/test.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner/options/fake_environment.h"
#include "runtime/capture.h"
#include "runtime/stop.h"
#include "checks/failure_capture.h"

namespace options::command_line {

using namespace orrin;

using Words = std::vector<std::string>;
using Settings = std::map<std::string, std::string, std::less<>>;

/// The message of the stop `action` must raise ("" when it raises none); its
/// report, which a stop writes as it is raised, is kept out of the test's output.
template <class Action>
std::string stop_message_of(Action&& action) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    std::optional<std::string> message;
    {
        struct Restore {
            CaptureTarget previous = capture_target();
            ~Restore() { set_capture_target(std::move(previous)); }
        } restore;
        set_capture_target(buffer);
        message = stop_of(std::forward<Action>(action));
    }
    assert_true(message.has_value(), "no stop");
    expect_contains(buffer->contents(), *message, "the stop was not reported");
    return *message;
}

const Settings preview{{"ORRIN_PREVIEW_FEATURES", "1"}};

Settings with_preview(Settings settings) {
    settings.emplace("ORRIN_PREVIEW_FEATURES", "1");
    return settings;
}

/// One parse with the settings read from a fake environment, capturing what it prints.
struct Parse {
    FakeEnvironment environment;
    std::string output;
    std::string errors;
    ParseOutcome outcome;

    Parse(const Words& args, Settings settings) : environment(std::move(settings)), outcome(HelpShown{}) {
        Words argv{"orrin-tests"};
        argv.insert(argv.end(), args.begin(), args.end());
        const CommandLineContext context{
            read_runner_settings(environment.lookup()),
            [this](std::string_view text) { output += text; },
            [this](std::string_view text) { errors += text; },
        };
        outcome = parse_command_line(argv, context);
    }
};

std::string describe(const ParseOutcome& outcome) {
    if (std::holds_alternative<HelpShown>(outcome)) return "help shown";
    if (const auto* refused = std::get_if<Refused>(&outcome)) return "refused: " + refused->message;
    return "options";
}

ORRIN_TEST(refuses_with_the_first_message_in_checking_order) {
    struct Row {
        Words args;
        Settings settings;
        std::string message;
    };
    const std::string gate_tail = " is only accepted on the preview channel with -Z unstable-options";
    const Row rows[] = {
        // Scanning, in argument order.
        {{"--foo=bar"}, {}, "Unrecognized option: 'foo'"},
        {{"-x"}, {}, "Unrecognized option: 'x'"},
        {{"--Exact"}, {}, "Unrecognized option: 'Exact'"},
        {{"--exa"}, {}, "Unrecognized option: 'exa'"},
        {{"-qx"}, {}, "Unrecognized option: 'x'"},
        {{"--help", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        {{"--exact="}, {}, "Option 'exact' does not take an argument"},
        {{"--h=1"}, {}, "Option 'h' does not take an argument"},
        {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
        {{"--logfile"}, {}, "Argument to option 'logfile' missing"},
        {{"-Z"}, preview, "Argument to option 'Z' missing"},
        {{"--exact=", "--bogus"}, {}, "Option 'exact' does not take an argument"},
        {{"--bogus", "--exact="}, {}, "Unrecognized option: 'bogus'"},
        {{"--exact", "--exact", "--bogus"}, {}, "Unrecognized option: 'bogus'"},
        // Repetitions, in table order.
        {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        {{"-h", "-h"}, {}, "Option 'help' given more than once"},
        {{"--help", "--help"}, {}, "Option 'help' given more than once"},
        {{"-Z", "unstable-options", "-Z", "unstable-options"}, preview, "Option 'Z' given more than once"},
        {{"--no-capture", "--no-capture"}, {}, "Option 'no-capture' given more than once"},
        {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
        {{"--exact", "--exact", "--list", "--list"}, {}, "Option 'list' given more than once"},
        {{"--color=auto", "--color=auto"}, {}, "Option 'color' given more than once"},
        // The experimental gate.
        {{"-Z", "unstable-options"}, {}, "the option `Z` is only accepted on the preview channel"},
        {{"-Z", "other"}, {}, "the option `Z` is only accepted on the preview channel"},
        {{"-Z", "unstable-options"}, {{"ORRIN_PREVIEW_FEATURES", "\xff"}},
         "the option `Z` is only accepted on the preview channel"},
        {{"-Z", "other"}, preview, "Unrecognized option to `Z`"},
        {{"-Z", ""}, preview, "Unrecognized option to `Z`"},
        {{"-Z", "unstable-options", "--fail-fast"}, {}, "the option `Z` is only accepted on the preview channel"},
        {{"--force-run-in-process"}, preview, "The \"force-run-in-process\" flag" + gate_tail},
        {{"--exclude-should-panic"}, {}, "The \"exclude-should-panic\" flag" + gate_tail},
        {{"--fail-fast"}, {}, "The \"fail-fast\" flag" + gate_tail},
        {{"--report-time"}, {}, "The \"report-time\" flag" + gate_tail},
        {{"--ensure-time"}, {}, "The \"ensure-time\" flag" + gate_tail},
        {{"--shuffle"}, {}, "The \"shuffle\" flag" + gate_tail},
        {{"--shuffle-seed", "1"}, {}, "The \"shuffle-seed\" option" + gate_tail},
        {{"--format", "json"}, {}, "The \"json\" format" + gate_tail},
        {{"--format=junit"}, preview, "The \"junit\" format" + gate_tail},
        // Gate sentences follow the checking order, not the argument order.
        {{"--fail-fast", "--shuffle"}, {}, "The \"fail-fast\" flag" + gate_tail},
        {{"--shuffle", "--fail-fast"}, {}, "The \"fail-fast\" flag" + gate_tail},
        {{"--fail-fast", "--exclude-should-panic", "--force-run-in-process"}, {},
         "The \"force-run-in-process\" flag" + gate_tail},
        {{"--fail-fast", "--exclude-should-panic"}, {}, "The \"exclude-should-panic\" flag" + gate_tail},
        {{"--ensure-time", "--report-time"}, {}, "The \"report-time\" flag" + gate_tail},
        {{"--shuffle-seed=1", "--shuffle"}, {}, "The \"shuffle\" flag" + gate_tail},
        {{"--shuffle-seed=x", "--report-time"}, {}, "The \"report-time\" flag" + gate_tail},
        {{"--include-ignored", "--ignored", "--fail-fast"}, {}, "The \"fail-fast\" flag" + gate_tail},
        {{"--format=json", "--shuffle-seed=1"}, {}, "The \"shuffle-seed\" option" + gate_tail},
        // Values.
        {{"-Z", "unstable-options", "--shuffle-seed", "abc"}, preview,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Z", "unstable-options", "--shuffle-seed="}, preview,
         "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
        {{"-Zunstable-options", "--shuffle-seed=+"}, preview,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed", "-1"}, preview,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
        {{"-Zunstable-options", "--shuffle-seed=18446744073709551616"}, preview,
         "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
        {{"--include-ignored", "--ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=00"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads=+0"}, {}, "argument for --test-threads must not be 0"},
        {{"--test-threads="}, {},
         "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
        {{"--test-threads", "--exact"}, {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--test-threads=18446744073709551616"}, {},
         "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
        {{"--test-threads= 8"}, {},
         "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
        {{"--color=Always"}, {}, "argument for --color must be auto, always, or never (was Always)"},
        {{"--color="}, {}, "argument for --color must be auto, always, or never (was )"},
        {{"--color", "purple"}, {}, "argument for --color must be auto, always, or never (was purple)"},
        {{"--format=xml"}, {}, "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"-Z", "unstable-options", "--format=xml"}, preview,
         "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"--format=JSON"}, {}, "argument for --format must be pretty, terse, json or junit (was JSON)"},
        // Later checks in their fixed order.
        {{"--test-threads=0", "--include-ignored", "--ignored"}, {},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--color=x", "--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        {{"--format=xml", "--color=x"}, {}, "argument for --color must be auto, always, or never (was x)"},
        {{"--format=json", "--color=x"}, {}, "argument for --color must be auto, always, or never (was x)"},
        {{"-Zunstable-options", "--include-ignored", "--ignored", "--shuffle-seed=x"}, preview,
         "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.args);
        Parse parse(row.args, row.settings);
        const auto* refused = std::get_if<Refused>(&parse.outcome);
        assert_ne(refused, nullptr, describe(parse.outcome));
        expect_eq(refused->message, row.message);
        expect_eq(parse.output, "");
        expect_eq(parse.errors, "");
    }
    return {};
}

ORRIN_TEST(builds_run_options) {
    struct Row {
        Words args;
        Settings settings;
        std::function<void(const RunOptions&)> check;
    };
    using std::chrono::milliseconds;
    const Row rows[] = {
        {{},
         {},
         [](const RunOptions& o) {
             expect_false(o.list);
             expect_true(o.filters.empty());
             expect_false(o.exact);
             expect_true(o.skip.empty());
             expect_eq(o.ignored_mode, IgnoredMode::Normal);
             expect_false(o.exclude_should_panic);
             expect_true(o.run_tests);
             expect_false(o.run_benchmarks);
             expect_false(o.force_run_in_process);
             expect_false(o.fail_fast);
             expect_false(o.logfile.has_value());
             expect_false(o.no_capture);
             expect_false(o.test_threads.has_value());
             expect_eq(o.color, ColorMode::Auto);
             expect_eq(o.format, ReportFormat::Pretty);
             expect_false(o.show_output);
             expect_false(o.time_limits.has_value());
             expect_false(o.ensure_time);
             expect_false(o.shuffle);
             expect_false(o.shuffle_seed.has_value());
         }},
        {{"--test-threads=+8"}, {}, [](const RunOptions& o) { expect_eq(o.test_threads, 8u); }},
        {{"--test-threads", "1"}, {}, [](const RunOptions& o) { expect_eq(o.test_threads, 1u); }},
        {{"--test-threads=18446744073709551615"}, {},
         [](const RunOptions& o) { expect_eq(o.test_threads, 18446744073709551615ULL); }},
        {{"--", "--exact"}, {},
         [](const RunOptions& o) {
             expect_eq(o.filters, Words{"--exact"});
             expect_false(o.exact);
         }},
        {{"-", ""}, {}, [](const RunOptions& o) { expect_eq(o.filters, (Words{"-", ""})); }},
        {{"foo", "--exact", "bar"}, {},
         [](const RunOptions& o) {
             expect_eq(o.filters, (Words{"foo", "bar"}));
             expect_true(o.exact);
         }},
        {{"--skip", "--exact"}, {},
         [](const RunOptions& o) {
             expect_eq(o.skip, Words{"--exact"});
             expect_false(o.exact);
         }},
        {{"--skip", "a", "--skip=b", "--skip="}, {}, [](const RunOptions& o) { expect_eq(o.skip, (Words{"a", "b", ""})); }},
        {{"-q"}, {}, [](const RunOptions& o) { expect_eq(o.format, ReportFormat::Terse); }},
        {{"--quiet"}, {}, [](const RunOptions& o) { expect_eq(o.format, ReportFormat::Terse); }},
        {{"-q", "--format", "pretty"}, {}, [](const RunOptions& o) { expect_eq(o.format, ReportFormat::Pretty); }},
        {{"--format=terse"}, {}, [](const RunOptions& o) { expect_eq(o.format, ReportFormat::Terse); }},
        {{"-Z", "unstable-options", "--format=json"}, preview,
         [](const RunOptions& o) { expect_eq(o.format, ReportFormat::Json); }},
        {{"-Zunstable-options", "-q", "--format", "junit"}, preview,
         [](const RunOptions& o) { expect_eq(o.format, ReportFormat::Junit); }},
        {{"--color=always"}, {}, [](const RunOptions& o) { expect_eq(o.color, ColorMode::Always); }},
        {{"--color", "never"}, {}, [](const RunOptions& o) { expect_eq(o.color, ColorMode::Never); }},
        {{"--color=auto"}, {}, [](const RunOptions& o) { expect_eq(o.color, ColorMode::Auto); }},
        {{"--bench"}, {},
         [](const RunOptions& o) {
             expect_false(o.run_tests);
             expect_true(o.run_benchmarks);
         }},
        {{"--bench", "--test"}, {},
         [](const RunOptions& o) {
             expect_true(o.run_tests);
             expect_true(o.run_benchmarks);
         }},
        {{"--test"}, {},
         [](const RunOptions& o) {
             expect_true(o.run_tests);
             expect_false(o.run_benchmarks);
         }},
        {{"--include-ignored"}, {}, [](const RunOptions& o) { expect_eq(o.ignored_mode, IgnoredMode::Include); }},
        {{"--ignored"}, {}, [](const RunOptions& o) { expect_eq(o.ignored_mode, IgnoredMode::Only); }},
        {{"--list", "--exact", "--show-output"}, {},
         [](const RunOptions& o) {
             expect_true(o.list);
             expect_true(o.exact);
             expect_true(o.show_output);
         }},
        {{"--logfile", "out.log"}, {}, [](const RunOptions& o) { expect_eq(o.logfile, "out.log"); }},
        {{"--logfile="}, {}, [](const RunOptions& o) { expect_eq(o.logfile, ""); }},
        // Capture.
        {{"--nocapture", "--no-capture"}, {}, [](const RunOptions& o) { expect_true(o.no_capture); }},
        {{"--nocapture"}, {}, [](const RunOptions& o) { expect_true(o.no_capture); }},
        {{"--no-capture"}, {{"ORRIN_TEST_NOCAPTURE", "0"}}, [](const RunOptions& o) { expect_true(o.no_capture); }},
        {{}, {{"ORRIN_TEST_NOCAPTURE", "0"}}, [](const RunOptions& o) { expect_false(o.no_capture); }},
        {{}, {{"ORRIN_TEST_NOCAPTURE", ""}}, [](const RunOptions& o) { expect_true(o.no_capture); }},
        {{}, {{"ORRIN_TEST_NOCAPTURE", "1"}}, [](const RunOptions& o) { expect_true(o.no_capture); }},
        {{}, {{"ORRIN_TEST_NOCAPTURE", "00"}}, [](const RunOptions& o) { expect_true(o.no_capture); }},
        {{}, {{"ORRIN_TEST_NOCAPTURE", "\xff"}}, [](const RunOptions& o) { expect_false(o.no_capture); }},
        // Experimental options.
        {{"-Z", "unstable-options"}, {{"ORRIN_PREVIEW_FEATURES", ""}},
         [](const RunOptions& o) { expect_false(o.shuffle); }},
        {{"-Zunstable-options", "--shuffle"}, preview, [](const RunOptions& o) { expect_true(o.shuffle); }},
        {{"--Z=unstable-options", "--fail-fast"}, preview, [](const RunOptions& o) { expect_true(o.fail_fast); }},
        {{"-Z", "unstable-options", "--force-run-in-process", "--exclude-should-panic"}, preview,
         [](const RunOptions& o) {
             expect_true(o.force_run_in_process);
             expect_true(o.exclude_should_panic);
             expect_false(o.fail_fast);
         }},
        {{"-Zunstable-options", "--shuffle-seed=+42"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "bad"}}),
         [](const RunOptions& o) {
             expect_eq(o.shuffle_seed, 42u);
             expect_false(o.shuffle);
         }},
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE", "0"}}),
         [](const RunOptions& o) { expect_false(o.shuffle); }},
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE", ""}}),
         [](const RunOptions& o) { expect_true(o.shuffle); }},
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "+7"}}),
         [](const RunOptions& o) { expect_eq(o.shuffle_seed, 7u); }},
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "\xff"}}),
         [](const RunOptions& o) { expect_false(o.shuffle_seed.has_value()); }},
        // Without -Z the shuffle settings mean nothing, even malformed ones.
        {{}, with_preview({{"ORRIN_TEST_SHUFFLE", "1"}, {"ORRIN_TEST_SHUFFLE_SEED", "bad"}}),
         [](const RunOptions& o) {
             expect_false(o.shuffle);
             expect_false(o.shuffle_seed.has_value());
         }},
        {{"-Zunstable-options", "--report-time"}, with_preview({{"ORRIN_TEST_TIME_UNIT", "10,20"}}),
         [](const RunOptions& o) {
             assert_true(o.time_limits.has_value());
             expect_eq(o.time_limits->unit.warn, milliseconds(10));
             expect_eq(o.time_limits->unit.critical, milliseconds(20));
             expect_eq(o.time_limits->doc.critical, milliseconds(1000));
             expect_false(o.ensure_time);
         }},
        {{"-Zunstable-options", "--ensure-time"}, preview,
         [](const RunOptions& o) {
             assert_true(o.time_limits.has_value());
             expect_eq(o.time_limits->unit.critical, milliseconds(100));
             expect_true(o.ensure_time);
         }},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.args);
        Parse parse(row.args, row.settings);
        const auto* options = std::get_if<RunOptions>(&parse.outcome);
        assert_ne(options, nullptr, describe(parse.outcome));
        row.check(*options);
        expect_eq(parse.output, "");
        expect_eq(parse.errors, options->logfile ? "warning: `--logfile` is deprecated" : "");
    }
    return {};
}

ORRIN_TEST(prints_help_before_checking_anything_else) {
    const Words rows[] = {
        {"-h"},
        {"--help"},
        {"--h"},
        {"-qh"},
        {"-hq"},
        {"--help", "--format=xml"},
        {"--help", "--color=purple"},
        {"--help", "-Z", "other"},
        {"--help", "--fail-fast", "--shuffle-seed=x"},
        {"--help", "--include-ignored", "--ignored"},
        {"--help", "--logfile", "out.log"},
        {"filter", "--help"},
    };
    for (const Words& args : rows) {
        auto _ = orrin::context(args);
        Parse parse(args, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "bad"}, {"ORRIN_TEST_TIME_UNIT", "bad"}}));
        expect_true(std::holds_alternative<HelpShown>(parse.outcome), describe(parse.outcome));
        expect_eq(parse.output, usage_text("orrin-tests"));
        expect_eq(parse.errors, "");
    }
    return {};
}

ORRIN_TEST(looks_at_a_setting_only_when_an_option_needs_it) {
    // Every setting here would stop or refuse the parse if it were looked at.
    const Settings malformed{{"ORRIN_TEST_SHUFFLE_SEED", "bad"},
                             {"ORRIN_TEST_TIME_UNIT", "bad"},
                             {"ORRIN_TEST_TIME_INTEGRATION", "bad"},
                             {"ORRIN_TEST_TIME_DOCTEST", "bad"}};
    struct Row {
        Words args;
        Settings settings;
        bool shuffle;
        std::optional<std::uint64_t> shuffle_seed;
        bool no_capture;
    };
    const Row rows[] = {
        // Without -Z the preview settings are never looked at.
        {{}, with_preview(malformed), false, std::nullopt, false},
        {{}, [&] {
             Settings settings = malformed;
             settings.emplace("ORRIN_TEST_SHUFFLE", "1");
             return settings;
         }(),
         false, std::nullopt, false},
        // The options win over their settings.
        {{"-Z", "unstable-options", "--shuffle", "--shuffle-seed=1", "--no-capture"},
         with_preview({{"ORRIN_TEST_SHUFFLE", "0"}, {"ORRIN_TEST_SHUFFLE_SEED", "bad"}, {"ORRIN_TEST_NOCAPTURE", "0"}}),
         true, 1, true},
        // The time settings only with --report-time or --ensure-time.
        {{"-Z", "unstable-options"}, [&] {
             Settings settings = with_preview(malformed);
             settings.erase("ORRIN_TEST_SHUFFLE_SEED");
             return settings;
         }(),
         false, std::nullopt, false},
        {{"-Z", "unstable-options"},
         with_preview({{"ORRIN_TEST_SHUFFLE", "yes"}, {"ORRIN_TEST_SHUFFLE_SEED", "+7"}, {"ORRIN_TEST_NOCAPTURE", ""}}),
         true, 7, true},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.args);
        Parse parse(row.args, row.settings);
        const auto* options = std::get_if<RunOptions>(&parse.outcome);
        assert_ne(options, nullptr, describe(parse.outcome));
        expect_eq(options->shuffle, row.shuffle);
        expect_eq(options->shuffle_seed, row.shuffle_seed);
        expect_eq(options->no_capture, row.no_capture);
        expect_false(options->time_limits.has_value());
    }
    return {};
}

ORRIN_TEST(stops_on_a_malformed_shuffle_seed_or_time_setting) {
    struct Row {
        Words args;
        Settings settings;
        std::string message;
    };
    const Row rows[] = {
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "abc"}}),
         "ORRIN_TEST_SHUFFLE_SEED is `abc`, should be a number."},
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", ""}}),
         "ORRIN_TEST_SHUFFLE_SEED is ``, should be a number."},
        {{"-Zunstable-options"}, with_preview({{"ORRIN_TEST_SHUFFLE_SEED", "18446744073709551616"}}),
         "ORRIN_TEST_SHUFFLE_SEED is `18446744073709551616`, should be a number."},
        {{"-Zunstable-options", "--report-time"}, with_preview({{"ORRIN_TEST_TIME_INTEGRATION", "5"}}),
         "Duration variable ORRIN_TEST_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got 5"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.args);
        expect_eq(stop_message_of([&] { Parse parse(row.args, row.settings); }), row.message);
    }
    return {};
}

ORRIN_TEST(writes_the_logfile_warning_without_a_line_end) {
    Parse parse({"--logfile", "run.log"}, {});
    assert_true(std::holds_alternative<RunOptions>(parse.outcome));
    expect_eq(parse.errors, "warning: `--logfile` is deprecated");
    expect_eq(parse.output, "");

    Parse refused({"--logfile", "run.log", "--color=x"}, {});
    expect_true(std::holds_alternative<Refused>(refused.outcome));
    expect_eq(refused.errors, "");
    return {};
}

ORRIN_TEST(treats_the_invocation_name_as_no_option) {
    const CommandLineContext quiet{RunnerSettings{}, [](std::string_view) {}, [](std::string_view) {}};
    const Words only_name{"--help"};
    expect_true(std::holds_alternative<RunOptions>(parse_command_line(only_name, quiet)));
    expect_true(std::holds_alternative<RunOptions>(parse_command_line(std::span<const std::string>{}, quiet)));
    return {};
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ORRIN_TEST(matches_the_expected_help_text) {
    const std::string expected = read_file(std::string(ORRIN_OPTIONS_TESTDATA) + "/usage.txt");
    assert_false(expected.empty());
    expect_eq(usage_text("build/orrin-tests"), expected);
    return {};
}

ORRIN_TEST(names_the_invocation_in_the_banner) {
    expect_true(usage_text("...").starts_with("Usage: ... [OPTIONS] [FILTERS...]\n\nOptions:\n"));
    expect_true(usage_text("/a path/x").starts_with("Usage: /a path/x [OPTIONS] [FILTERS...]\n"));
    return {};
}

ORRIN_TEST(keeps_every_line_within_seventy_eight_columns) {
    std::istringstream lines(usage_text("x"));
    std::string line;
    while (std::getline(lines, line)) {
        auto _ = orrin::context(line);
        expect_le(line.size(), 78u);
    }
    return {};
}

ORRIN_TEST(runner_rows_hold_the_documented_excerpt_in_order) {
    const std::string rows = option_rows(runner_options());
    const std::string excerpt[] = {
        "        --include-ignored \n"
        "                        Run ignored and not ignored tests\n",
        "        --ignored       Run only ignored tests\n",
        "        --test          Run tests and not benchmarks\n",
        "    -h, --help          Display this message\n"
        "        --logfile PATH  Write logs to the specified file (deprecated)\n"
        "        --no-capture    don't capture stdout/stderr of each task, allow\n"
        "                        printing directly\n"
        "        --test-threads n_threads\n"
        "                        Number of threads used for running tests in parallel\n",
        "        --color auto|always|never\n"
        "                        Configure coloring of output:\n"
        "                        auto = colorize if stdout is a tty and tests are run\n"
        "                        on serially (default);\n"
        "                        always = always colorize output;\n"
        "                        never = never colorize output;\n",
    };
    std::size_t from = 0;
    for (const std::string& block : excerpt) {
        auto _ = orrin::context(block);
        const std::size_t at = rows.find(block, from);
        assert_ne(at, std::string::npos);
        from = at + block.size();
    }
    return {};
}

ORRIN_TEST(has_twenty_three_shown_options_then_the_hidden_alias) {
    const auto table = runner_options();
    assert_eq(table.size(), 24u);
    for (std::size_t i = 0; i < 23; ++i) {
        auto _ = orrin::context(i);
        expect_true(table[i].shown);
    }
    expect_eq(table[23].long_name, "nocapture");
    expect_false(table[23].shown);
    return {};
}

ORRIN_TEST(refuses_an_argument_that_is_not_utf8) {
    const Words good = {"orrin-tests", "caf\xc3\xa9", ""};
    expect_eq(arguments_as_text(good), good);
    expect_eq(arguments_as_text(Words{}), Words{});

    const Words bad = {"orrin-tests", "--exact", "caf\xe9", "\xff"};
    const auto refused = arguments_as_text(bad);
    assert_false(refused.has_value());
    expect_true(refused.error().starts_with("command-line argument 2 is not valid UTF-8: "), refused.error());

    expect_eq(stop_message_of([&] { process_arguments(bad); }), refused.error());
    return {};
}

}  // namespace options::command_line
