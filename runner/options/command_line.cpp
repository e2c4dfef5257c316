/*
 * Turns the arguments of a test executable into RunOptions, a refusal with its message, or the
 * news that help was shown. process_arguments first makes sure the raw arguments are UTF-8;
 * parse_command_line then scans them against one option table, answers --help, and leaves the rest
 * to build_options. That function applies the gate on preview options, falls back to settings
 * where an option is absent, and stops at the first refusal. The Option enumerators index both the
 * table and the scan's result, so the two must keep the same order. Output goes through the
 * context, which lets a caller replace the process's streams.
 */
#include "runner/options/command_line.h"

#include <array>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "runtime/number.h"
#include "runner/records/time_limits.h"
#include "runtime/capture.h"
#include "runtime/debug_text.h"
#include "runtime/stop.h"
#include "runtime/utf8.h"

namespace orrin {
namespace {

// The settings arrive already read, with the runner's others (RunnerSettings).
// Each is looked at only when an option needs it, so that a malformed one is
// refused only then; the name kept here is for the message of the one setting
// this file parses.
constexpr std::string_view shuffle_seed_setting = "ORRIN_TEST_SHUFFLE_SEED";
constexpr std::string_view channel = "preview channel";
// The one value that -Z accepts.
constexpr std::string_view unstable_options = "unstable-options";

// Positions in the option table below.
enum Option : std::size_t {
    // Each enumerator is the index of its row in option_table, from 0 for include-ignored to 23
    // for nocapture. A row added, removed or moved on one side only makes the later options answer
    // for one another, so change both together.
    IncludeIgnored,
    IgnoredOnly,
    ForceRunInProcess,
    ExcludeShouldPanic,
    TestFlag,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Color,
    Format,
    ShowOutput,
    Experimental,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
    // The old spelling of --no-capture. It has a row of its own, the only one whose last field is
    // false, and build_options treats the two alike.
    NoCaptureHidden,
    // Sizes the table, so it has to stay last.
    OptionCount,
};

constexpr std::string_view color_help =
    "Configure coloring of output:\n"
    "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
    "always = always colorize output;\n"
    "never  = never colorize output;\n";

constexpr std::string_view format_help =
    "Configure formatting of output:\n"
    "pretty = Print verbose output;\n"
    "terse  = Display one character per test;\n"
    "json   = Output a json document;\n"
    "junit  = Output a JUnit document\n";

constexpr std::string_view experimental_help =
    "Enable preview-only flags:\n"
    "unstable-options = Allow use of experimental features\n";

constexpr std::string_view report_time_help =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`ORRIN_TEST_TIME_UNIT`, `ORRIN_TEST_TIME_INTEGRATION` and\n"
    "`ORRIN_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse\n";

constexpr std::string_view ensure_time_help =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`ORRIN_TEST_TIME_UNIT`, `ORRIN_TEST_TIME_INTEGRATION` and\n"
    "`ORRIN_TEST_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.\n";

using enum OptionKind;

// Both the scanner and the usage text read this table, so an option's spelling and its help can't
// drift apart. The columns start with the short letter ('\0' for none), the long name, the value's
// placeholder and the help text. The -Z row has no long name, so a message built from long_name
// would not work for it.
constexpr std::array<OptionDeclaration, OptionCount> option_table{{
    {'\0', "include-ignored", "", "Run ignored and not ignored tests", Flag, true},
    {'\0', "ignored", "", "Run only ignored tests", Flag, true},
    {'\0', "force-run-in-process", "",
     "Forces tests to run in-process when the build aborts on a fault (-fno-exceptions) instead of unwinding",
     Flag, true},
    {'\0', "exclude-should-panic", "", "Excludes tests marked as should_panic", Flag, true},
    {'\0', "test", "", "Run tests and not benchmarks", Flag, true},
    {'\0', "bench", "", "Run benchmarks instead of tests", Flag, true},
    {'\0', "list", "", "List all tests and benchmarks", Flag, true},
    {'\0', "fail-fast", "", "Don't start new tests after the first failure", Flag, true},
    {'h', "help", "", "Display this message", Flag, true},
    {'\0', "logfile", "PATH", "Write logs to the specified file (deprecated)", Value, true},
    {'\0', "no-capture", "", "don't capture stdout/stderr of each task, allow printing directly", Flag, true},
    {'\0', "test-threads", "n_threads", "Number of threads used for running tests in parallel", Value, true},
    {'\0', "skip", "FILTER", "Skip tests whose names contain FILTER (this flag can be used multiple times)",
     Repeatable, true},
    {'q', "quiet", "", "Display one character per test instead of one line. Alias to --format=terse", Flag, true},
    {'\0', "exact", "", "Exactly match filters rather than by substring", Flag, true},
    {'\0', "color", "auto|always|never", color_help, Value, true},
    {'\0', "format", "pretty|terse|json|junit", format_help, Value, true},
    {'\0', "show-output", "", "Show captured stdout of successful tests", Flag, true},
    {'Z', "", "unstable-options", experimental_help, Value, true},
    {'\0', "report-time", "", report_time_help, Flag, true},
    {'\0', "ensure-time", "", ensure_time_help, Flag, true},
    {'\0', "shuffle", "", "Run tests in random order", Flag, true},
    {'\0', "shuffle-seed", "SEED", "Run tests in random order; seed the random number generator with SEED", Value,
     true},
    {'\0', "nocapture", "", "Deprecated, use `--no-capture`", Flag, false},
}};

constexpr std::string_view closing_text =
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
    "\n"
    "    ORRIN_TEST(name)       - Declares a test: a function taking no arguments.\n"
    "    ORRIN_BENCH(name)      - Declares a benchmark: a function taking one\n"
    "                             argument, the benchmark timer `timer`.\n"
    "    orrin::should_fail()   - The test passes only if it stops. With\n"
    "                             orrin::should_fail(\"text\") the stop's message\n"
    "                             must also contain the text.\n"
    "    orrin::ignore()        - The test is skipped in normal runs; run it with\n"
    "                             --ignored or --include-ignored. A reason may be\n"
    "                             given: orrin::ignore(\"reason\").\n";

// Builds the refusal for something used without the preview gate. With "shuffle" and "flag" it
// reads: The "shuffle" flag is only accepted on the preview channel with -Z unstable-options.
std::string gate_sentence(std::string_view what, std::string_view noun) {
    std::string sentence = "The \"";
    sentence += what;
    sentence += "\" ";
    sentence += noun;
    sentence += " is only accepted on the ";
    sentence += channel;
    sentence += " with -Z unstable-options";
    return sentence;
}

/// A setting that turns a feature on: present with any value but "0".
bool setting_enabled(const std::optional<std::string>& setting) {
    // Only an unset setting or exactly "0" means off; "false" and "00" both turn the feature on.
    return setting && *setting != "0";
}

// Returns nothing on success, having set the color in options. The comparison is exact, so
// "Always" is refused, and a missing option means the same as auto.
std::optional<Refused> parse_color(const ScanResult& scan, RunOptions& options) {
    const std::string* value = scan.value(Color);
    if (value == nullptr || *value == "auto") {
        options.color = ColorMode::Auto;
    } else if (*value == "always") {
        options.color = ColorMode::Always;
    } else if (*value == "never") {
        options.color = ColorMode::Never;
    } else {
        return Refused{"argument for --color must be auto, always, or never (was " + *value + ")"};
    }
    return std::nullopt;
}

std::optional<Refused> parse_format(const ScanResult& scan, bool experimental, RunOptions& options) {
    const std::string* value = scan.value(Format);
    if (value == nullptr) {
        // --quiet counts only when --format is absent: -q alone gives Terse, but -q with
        // --format=pretty gives Pretty.
        options.format = scan.given(Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
    } else if (*value == "pretty") {
        options.format = ReportFormat::Pretty;
    } else if (*value == "terse") {
        options.format = ReportFormat::Terse;
    } else if (*value == "json" || *value == "junit") {
        // The gate applies to these two names only. A misspelled format gets the message listing
        // the valid ones, with or without -Z.
        if (!experimental) return Refused{gate_sentence(*value, "format")};
        options.format = *value == "json" ? ReportFormat::Json : ReportFormat::Junit;
    } else {
        return Refused{"argument for --format must be pretty, terse, json or junit (was " + *value + ")"};
    }
    return std::nullopt;
}

// Checks run in a fixed order and the first that fails decides the message, so moving one changes
// what the user sees when several things are wrong. A refusal discards the options filled in so
// far.
ParseOutcome build_options(const ScanResult& scan, const CommandLineContext& context) {
    const RunnerSettings& settings = context.settings;
    RunOptions options;

    // Becomes true only if the settings allow preview features and -Z names unstable-options. It
    // is settled first because the gates below depend on it.
    bool experimental = false;
    if (const std::string* value = scan.value(Experimental)) {
        // Comes before the look at the value, so without preview features any -Z gets the same
        // message, however its value is spelled.
        if (!settings.preview_features) {
            return Refused{"the option `Z` is only accepted on the " + std::string(channel)};
        }
        if (*value != unstable_options) return Refused{"Unrecognized option to `Z`"};
        experimental = true;
    }

    // Past this loop a given flag is known to be allowed, so the values can be copied without
    // another check.
    for (const Option flag : {ForceRunInProcess, ExcludeShouldPanic, FailFast}) {
        if (scan.given(flag) && !experimental) return Refused{gate_sentence(option_table[flag].long_name, "flag")};
    }
    options.force_run_in_process = scan.given(ForceRunInProcess);
    options.exclude_should_panic = scan.given(ExcludeShouldPanic);
    options.fail_fast = scan.given(FailFast);

    for (const Option flag : {ReportTime, EnsureTime}) {
        if (scan.given(flag) && !experimental) return Refused{gate_sentence(option_table[flag].long_name, "flag")};
    }
    // Either option needs the thresholds, but only --ensure-time sets ensure_time. With
    // --report-time alone the limits are there and ensure_time stays false.
    if (scan.given(ReportTime) || scan.given(EnsureTime)) {
        options.time_limits = TimeLimits::from_settings(settings.time);
    }
    options.ensure_time = scan.given(EnsureTime);

    if (scan.given(Shuffle)) {
        if (!experimental) return Refused{gate_sentence("shuffle", "flag")};
        options.shuffle = true;
    } else if (experimental) {
        // The flag without -Z is refused, while the setting without -Z is ignored, so an
        // environment that sets it doesn't break ordinary runs.
        options.shuffle = setting_enabled(settings.shuffle);
    }

    // The option wins outright: when it is given, the setting isn't even parsed, so a malformed
    // one goes unnoticed. Neither source touches options.shuffle; a seed alone fills in only
    // shuffle_seed.
    if (const std::string* value = scan.value(ShuffleSeed)) {
        if (!experimental) return Refused{gate_sentence("shuffle-seed", "option")};
        const std::expected<std::uint64_t, NumberError> seed = parse_unsigned_number(*value);
        if (!seed) {
            return Refused{"argument for --shuffle-seed must be a number (error: " + std::string(describe(seed.error())) +
                           ")"};
        }
        options.shuffle_seed = *seed;
    } else if (experimental) {
        if (const std::optional<std::string>& setting = settings.shuffle_seed) {
            const std::expected<std::uint64_t, NumberError> seed = parse_unsigned_number(*setting);
            if (!seed) {
                // A bad setting stops the run, where a bad option is returned as a refusal. The
                // dereference that follows relies on raise_stop not returning.
                raise_stop(std::string(shuffle_seed_setting) + " is `" + *setting + "`, should be a number.");
            }
            options.shuffle_seed = *seed;
        }
    }

    options.exact = scan.given(Exact);
    options.list = scan.given(List);
    // Takes the values of every --skip given, where scan.value serves the options that take a
    // single one.
    options.skip = scan.options[Skip].values;
    options.run_benchmarks = scan.given(Bench);
    // --bench alone runs benchmarks only, --bench with --test runs both, and --test alone or
    // neither flag runs tests only.
    options.run_tests = !scan.given(Bench) || scan.given(TestFlag);

    if (const std::string* value = scan.value(Logfile)) options.logfile = *value;

    // Must precede the choice below, which would otherwise quietly prefer --include-ignored when
    // both are given.
    if (scan.given(IncludeIgnored) && scan.given(IgnoredOnly)) {
        return Refused{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options.ignored_mode = scan.given(IncludeIgnored) ? IgnoredMode::Include
                           : scan.given(IgnoredOnly)  ? IgnoredMode::Only
                                                      : IgnoredMode::Normal;

    options.filters = scan.free_arguments;

    // Either spelling of the flag settles it, and the setting is consulted only without them. A
    // setting of "0" therefore can't undo the flag.
    if (scan.given(NoCapture) || scan.given(NoCaptureHidden)) {
        options.no_capture = true;
    } else {
        options.no_capture = setting_enabled(settings.no_capture);
    }

    if (const std::string* value = scan.value(TestThreads)) {
        const std::expected<std::uint64_t, NumberError> count = parse_unsigned_number(*value);
        if (!count) {
            return Refused{"argument for --test-threads must be a number > 0 (error: " +
                           std::string(describe(count.error())) + ")"};
        }
        // Zero parses as a number, so it needs a refusal of its own. Without the option,
        // test_threads keeps its default.
        if (*count == 0) return Refused{"argument for --test-threads must not be 0"};
        options.test_threads = *count;
    }

    if (std::optional<Refused> refused = parse_color(scan, options)) return *refused;
    if (std::optional<Refused> refused = parse_format(scan, experimental, options)) return *refused;

    options.show_output = scan.given(ShowOutput);

    // Comes after the last possible refusal, so a refused command line doesn't also print this
    // warning.
    if (options.logfile) context.write_error("warning: `--logfile` is deprecated");
    return options;
}

// Writes the whole text and flushes at once, because a buffered stream may report a full disk or
// closed pipe only when flushed. After a short write the flush is skipped, which leaves errno as
// fwrite set it.
void write_or_stop(std::FILE* stream, std::string_view text, std::string_view stream_name) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (!written || std::fflush(stream) != 0) {
        // Copied first, since building the message allocates and may change errno.
        const int error_number = errno;
        raise_stop("failed printing to " + std::string(stream_name) + ": " + std::strerror(error_number));
    }
}

}  // namespace

// The context for a real run: output goes to stdout and stops the run if it can't be written,
// errors go through eprint. The other overload of parse_command_line accepts any context instead.
CommandLineContext process_context(const RunnerSettings& settings) {
    return CommandLineContext{
        settings,
        [](std::string_view text) { write_or_stop(stdout, text, "stdout"); },
        [](std::string_view text) { eprint(text); },
    };
}

// The span points at a table with static storage, so it stays valid for the whole program.
std::span<const OptionDeclaration> runner_options() { return option_table; }

ParseOutcome parse_command_line(std::span<const std::string> args, const RunnerSettings& settings) {
    return parse_command_line(args, process_context(settings));
}

ParseOutcome parse_command_line(std::span<const std::string> args, const CommandLineContext& context) {
    // The first argument is the program's name, not an option. An empty list is passed on as it
    // is, because subspan(1) of an empty span is undefined.
    const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);
    std::expected<ScanResult, std::string> scan = scan_arguments(option_table, rest);
    // A scan error wins over --help, since there is no result to ask about help.
    if (!scan) return Refused{std::move(scan.error())};

    // Answered before the values are checked, so --help together with --color=purple still shows
    // the help.
    if (scan->given(Help)) {
        context.write_output(usage_text(args.empty() ? std::string_view("...") : std::string_view(args.front())));
        return HelpShown{};
    }
    return build_options(*scan, context);
}

std::string usage_text(std::string_view invocation_name) {
    std::string text = "Usage: ";
    text += invocation_name;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    text += option_rows(option_table);
    text += "\n\n\n";
    text += closing_text;
    return text;
}

// Gives back either every argument or an error about the first bad one, never a partial list. The
// index in the message counts from 0 over the raw list, so a program name at the front is argument
// 0.
std::expected<std::vector<std::string>, std::string> arguments_as_text(std::span<const std::string> raw) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string& arg = raw[i];
        if (!is_valid_utf8(arg)) {
            // Sixteen digits cover any index below 10^16, so the conversion's error can be
            // dropped.
            std::array<char, 16> digits{};
            const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), i);
            static_cast<void>(error);
            // The argument is quoted in debug form because its bytes can't be printed as text.
            return std::unexpected("command-line argument " + std::string(digits.data(), end) +
                                   " is not valid UTF-8: " + debug_quoted(arg));
        }
        args.push_back(arg);
    }
    return args;
}

// The same check for a caller with no way to go on: a bad argument stops the run. The move out of
// args is valid only because raise_stop does not return.
std::vector<std::string> process_arguments(std::span<const std::string> raw) {
    std::expected<std::vector<std::string>, std::string> args = arguments_as_text(raw);
    if (!args) raise_stop(std::move(args.error()));
    return std::move(*args);
}

}  // namespace orrin
