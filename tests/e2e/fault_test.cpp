// Faults that end the process in the middle of a run: a crash, an exit, a
// hang, a SIGTERM from outside. Each runs fixture_faults serially and with 4
// test threads in the pretty, JSON and JUnit formats, and checks the exit
// status, the named culprit, its output so far, the tests reported before
// the fault, and that the JSON lines parse and the JUnit document validates.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Loosens check_block for the cases marked crash; exits, the hang and SIGTERM are held to their
// exact status and text in either build.
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

// The rows in fault_cases fill these fields by position, so a new field belongs at the end.
// Sigterm, for example, has to spell out the empty env and the false for crash to reach
// terminated.
struct FaultCase {
    std::string label;
    /// The faulty test's name after "faults::".
    std::string test;
    // The runner's own exit status: 101 where it ends the run itself, 128 plus the signal number
    // for a crash or SIGTERM. With SIGTERM as 15 that is 143.
    int status;
    /// The whole first line of the block on standard error, without "error: ".
    std::string error_line;
    /// The line the test prints before its fault.
    std::string output;
    // Added after the shared variables in run_fault, for this case's runs only.
    Env env = {};
    /// A crash whose signal a sanitizer handles after the runner's report.
    bool crash = false;
    /// The driver sends SIGTERM once the test is sleeping.
    bool terminated = false;
};

// gtest prints the case by its label in test names and messages.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.label; }

// The test name must be the one in the same row, because nothing else ties the two together. For
// "crash_abort" and "SIGABRT (aborted)" the result is "test `faults::crash_abort` crashed with
// signal SIGABRT (aborted)".
std::string crash_line(const std::string& test, const std::string& signal) {
    return "test `faults::" + test + "` crashed with signal " + signal;
}

// Two statuses meet in this line: the one the test passed to the call, which varies, and the 101
// the run ends with, which is fixed. A test that calls exit(0) must therefore still yield a
// failing run.
std::string exit_line(const std::string& test, const std::string& call, int status) {
    return "test `faults::" + test + "` called " + call + " with status " + std::to_string(status) +
           " while the run was in progress; the run ends with status 101";
}

// The list is a local static, built on the first call, so it is complete whenever gtest asks for
// the parameters, whatever the order of static initialisation.
const std::vector<FaultCase>& fault_cases() {
    static const std::vector<FaultCase> cases = {
        {"NullDereference", "crash_null_dereference", 128 + SIGSEGV,
         crash_line("crash_null_dereference", "SIGSEGV (segmentation fault)"), "about to dereference null", {}, true},
        {"Abort", "crash_abort", 128 + SIGABRT, crash_line("crash_abort", "SIGABRT (aborted)"), "about to abort", {},
         true},
        {"FailedAssert", "crash_failed_assert", 128 + SIGABRT, crash_line("crash_failed_assert", "SIGABRT (aborted)"),
         "about to fail an assert", {}, true},
        {"DivisionByZero", "crash_division_by_zero", 128 + SIGFPE,
         crash_line("crash_division_by_zero", "SIGFPE (integer division by zero)"), "about to divide by zero", {},
         true},
        {"DeepRecursion", "crash_deep_recursion", 128 + SIGSEGV,
         crash_line("crash_deep_recursion", "SIGSEGV (stack overflow)"), "about to recurse without end", {}, true},
        {"CrashOnAThreadTheTestStarted", "crash_in_started_thread", 128 + SIGSEGV,
         crash_line("crash_in_started_thread", "SIGSEGV (segmentation fault)"),
         "about to crash on a thread of the test", {}, true},
        {"ExitZero", "exit_zero", 101, exit_line("exit_zero", "exit", 0), "about to exit(0)"},
        {"ExitThree", "exit_three", 101, exit_line("exit_three", "exit", 3), "about to exit(3)"},
        {"QuickExit", "exit_quick", 101, exit_line("exit_quick", "quick_exit", 0), "about to quick_exit(0)"},
        {"UnderscoreExit", "exit_underscore", 101, exit_line("exit_underscore", "_exit", 0), "about to _exit(0)"},
        {"CapitalExit", "exit_capital", 101, exit_line("exit_capital", "_Exit", 4), "about to _Exit(4)"},
        {"HangWithWatchdog", "hang_forever", 101,
         "test `faults::hang_forever` has been running for over 1 s (ORRIN_TEST_HANG_TIMEOUT)", "about to hang",
         {{"ORRIN_TEST_HANG_TIMEOUT", "1"}}},
        {"Sigterm", "sleep_for_signal", 128 + SIGTERM,
         "the run was terminated by signal SIGTERM while tests were running", "sleeping until a signal comes", {},
         false, true},
    };
    return cases;
}

// One way to run a case. The thread count also decides which companions check_block expects to
// find still running.
struct Variant {
    std::string format;
    int threads;
};

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

// Runs one case in a fresh process. The filter "faults::a_" brings in the companions that the
// checks look for by name: a_passes_first, a_sleeps_1 and a_sleeps_2.
ProcessResult run_fault(const FaultCase& fault, const Variant& variant) {
    Env env = preview();
    // With 4 threads the companions are still asleep when the fault comes
    // (except under the 1 s watchdog, which they must not reach).
    const bool hang = fault.test == "hang_forever";
    // With one thread nothing overlaps, so the companions need not sleep. With four, 300 ms lets
    // them finish well before the watchdog fires after 1 s, so check_block expects no other
    // running test there; 3000 ms keeps them asleep through the other faults.
    const char* sleep = variant.threads == 1 ? "0" : (hang ? "300" : "3000");
    env.emplace_back("FIXTURE_SLEEP_MS", sleep);
    env.insert(env.end(), fault.env.begin(), fault.env.end());
    ProcessRequest request(ORRIN_E2E_FIXTURE_FAULTS,
                           {"-Z", "unstable-options", "--format", variant.format, "--test-threads",
                            std::to_string(variant.threads), "faults::a_", "faults::" + fault.test},
                           env);
    // Waiting for the marker on standard error, not for a fixed delay, keeps a slow start from
    // putting the signal ahead of the test. The marker must match the text the fixture writes.
    if (fault.terminated) request.signal_on_stderr = ProcessRequest::SignalOnMarker{"ready for a signal", SIGTERM};
    return run_process(request);
}

// Checks standard error, where the runner's block goes in every format, so the same checks serve
// all six variants. The ASSERT below leaves only this function; the caller still goes on to the
// format's own checks.
void check_block(const FaultCase& fault, const Variant& variant, const ProcessResult& result) {
    const bool sanitized_crash = under_sanitizer && fault.crash;
    if (sanitized_crash) {
        // The sanitizer's own report and exit follow the runner's block.
        EXPECT_NE(result.status, 0);
        // The text stops before the signal's name, so only the culprit and the fact of a crash are
        // pinned in this build.
        EXPECT_NE(result.err.find("error: test `faults::" + fault.test + "` crashed with signal "), std::string::npos)
            << result.err;
    } else {
        EXPECT_EQ(result.status, fault.status);
        // The line feeds on both sides make this a match of a whole line: extra words after the
        // expected text would fail it.
        EXPECT_NE(result.err.find("\nerror: " + fault.error_line + "\n"), std::string::npos) << result.err;
    }
    // The header must be followed directly by the test's output. The rows hold that output without
    // its line feed, so it is added here.
    EXPECT_NE(result.err.find("---- faults::" + fault.test + " output so far ----\n" + fault.output + "\n"),
              std::string::npos)
        << result.err;

    const std::size_t note = result.err.find("note: ");
    ASSERT_NE(note, std::string::npos) << result.err;
    // Cuts out the rest of the line: with the note at 200 and the next line feed at 240, 40
    // characters. If no line feed follows, the length is huge and substr stops at the end of the
    // text.
    const std::string note_line = result.err.substr(note, result.err.find('\n', note) - note);
    // The tests the note must name. A crash with 4 threads expects the two sleepers, and the hang
    // expects none. SIGTERM has no culprit, so its sleeping test is listed too: alone with 1
    // thread, with both sleepers with 4.
    std::vector<std::string> still_running;
    if (variant.threads > 1 && fault.test != "hang_forever") still_running = {"a_sleeps_1", "a_sleeps_2"};
    if (fault.terminated) still_running.push_back("sleep_for_signal");
    if (still_running.empty()) {
        EXPECT_EQ(note_line, "note: no other test was running");
    }
    // Each name is looked for by itself, since the order in which running tests are listed is not
    // fixed here.
    for (const std::string& name : still_running) {
        EXPECT_NE(note_line.find("`faults::" + name + "`"), std::string::npos) << note_line;
    }
}

// Shows that the stream was completed although the process ended in mid-run. Where no JqStream can
// be had, the check is left out and the rest of the case still counts.
void check_json(const FaultCase& fault, const ProcessResult& result) {
    const std::optional<JqStream> json = JqStream::of(result.out);
    if (!json) return;
    EXPECT_TRUE(json->valid()) << result.out;
    EXPECT_EQ(json->query("select(.name == \"faults::a_passes_first\") | .event"), "started\nok\n") << result.out;
    const std::string culprit = "select(.name == \"faults::" + fault.test + "\" and .event == \"failed\")";
    // The first line feed is the one the test printed, the second is what jq writes after each
    // value.
    EXPECT_EQ(json->query(culprit + " | .stdout"), fault.output + "\n\n") << result.out;
    EXPECT_NE(json->query(culprit + " | .message"), "") << result.out;
    // The suite must be closed exactly once: a missing or repeated final event changes this text.
    EXPECT_EQ(json->query("select(.type == \"suite\") | .event"), "started\nfailed\n") << result.out;
}

void check_junit(const FaultCase& fault, const ProcessResult& result) {
    const std::optional<ProcessResult> check = junit_schema_check(result.out);
    if (!check) return;
    EXPECT_EQ(check->status, 0) << check->err << "\n" << result.out;
    EXPECT_NE(result.out.find("<testcase classname=\"faults\" name=\"a_passes_first\""), std::string::npos)
        << result.out;
    // A test cut short by a signal from outside is reported as an error, while one that brought
    // the process down itself is a failure.
    const std::string element = fault.terminated ? "><error message=\"" : "><failure message=\"";
    EXPECT_NE(result.out.find("name=\"" + fault.test + "\" time=\"0\"" + element), std::string::npos) << result.out;
    // The closing "]]>" follows the text directly, so the final line feed that the JSON value
    // keeps does not appear here.
    EXPECT_NE(result.out.find("<![CDATA[" + fault.output + "]]>"), std::string::npos) << result.out;
    // "</testsuites>" has 13 characters and the line feed makes 14, so nothing may follow the
    // closing tag.
    EXPECT_EQ(result.out.substr(result.out.size() - 14), "</testsuites>\n");
}

TEST_P(FaultTest, EndsTheRunNamingTheTestInEveryFormat) {
    const FaultCase& fault = GetParam();
    for (const Variant& variant : {Variant{"pretty", 1}, Variant{"pretty", 4}, Variant{"json", 1},
                                   Variant{"json", 4}, Variant{"junit", 1}, Variant{"junit", 4}}) {
        SCOPED_TRACE(variant.format + " with " + std::to_string(variant.threads) + " test threads");
        const ProcessResult result = run_fault(fault, variant);
        // Status and output of a run that had to be cut off say nothing about the fault, so the
        // remaining variants are dropped as well.
        ASSERT_FALSE(result.timed_out);
        check_block(fault, variant, result);
        if (variant.format == "pretty") {
            EXPECT_NE(result.out.find("test faults::a_passes_first ... ok\n"), std::string::npos) << result.out;
        } else if (variant.format == "json") {
            check_json(fault, result);
        } else {
            check_junit(fault, result);
        }
    }
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

}  // namespace
}  // namespace orrin::e2e

namespace orrin::e2e {
namespace {

// A stop that cannot unwind ends the process through the fatal-stop flush:
// the console formats keep the raw flush of the test's output to standard
// output; JSON and JUnit carry that output inside their own structure.
TEST(FatalStop, OutputStaysInsideMachineReports) {
    // The elements are made into std::string so that the comparisons below go by content and not
    // by pointer.
    for (const std::string format : {"pretty", "json", "junit"}) {
        SCOPED_TRACE(format);
        const ProcessResult result = run_process({ORRIN_E2E_FIXTURE_FAULTS,
                                                  {"-Z", "unstable-options", "--format", format, "--test-threads", "1",
                                                   "faults::a_passes_first", "faults::stop_cannot_unwind"},
                                                  preview()});
        EXPECT_EQ(result.status, 101);
        if (format == "pretty") {
            // The output follows the "... " on the test's own line, because the process ends
            // before a result can be printed there.
            EXPECT_NE(result.out.find("test faults::stop_cannot_unwind ... about to stop inside noexcept\n"),
                      std::string::npos)
                << result.out;
            continue;
        }
        // Raw output flushed between the report's lines would begin a line; inside a JSON string
        // or a CDATA section the same text comes after other characters.
        EXPECT_EQ(result.out.find("\nabout to stop"), std::string::npos) << result.out;
        if (format == "json") {
            auto jq = find_program("jq");
            if (!jq) return skip_or_fail_when_missing("jq");
            const ProcessResult parsed = run_process(
                {*jq,
                 {"-r", "select(.name == \"faults::stop_cannot_unwind\" and .event == \"failed\") | .stdout"},
                 {},
                 StdoutTarget::Pipe,
                 write_temp_file(result.out)});
            EXPECT_EQ(parsed.status, 0) << parsed.err << result.out;
            // A search limited to position 0 tests for a prefix, so the stop's own message may
            // follow the output.
            EXPECT_EQ(parsed.out.rfind("about to stop inside noexcept\n", 0), 0u) << result.out;
        } else {
            EXPECT_NE(result.out.find("<failure message=\"stopped where it could not unwind, which ends the process\" "
                                      "type=\"stop\"/><system-out><![CDATA[about to stop inside noexcept]]>"),
                      std::string::npos)
                << result.out;
        }
    }
}

TEST(HangWatchdog, AMalformedTimeoutIsRefusedBeforeAnyOutput) {
    // Zero and negative numbers are refused like text and fractions. A variable set to nothing is
    // refused too, not taken as unset, and the byte that is not UTF-8 must come back unchanged in
    // the message.
    for (const std::string value : {"0", "-1", "", "soon", "1.5", "\xff"}) {
        SCOPED_TRACE("value `" + value + "`");
        Env env = preview();
        env.emplace_back("ORRIN_TEST_HANG_TIMEOUT", value);
        const ProcessResult result = run_process({ORRIN_E2E_FIXTURE_FAULTS, {"faults::a_passes_first"}, env});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        // The runner's one line, as for its other settings.
        EXPECT_EQ(result.err, "error: ORRIN_TEST_HANG_TIMEOUT is `" + value + "`, should be a positive integer.\n");
    }
}

// A leading plus sign is accepted, and a watchdog that does not fire leaves no trace on standard
// error.
TEST(HangWatchdog, ATestWithinTheTimeoutRunsAsUsual) {
    Env env = preview();
    env.emplace_back("ORRIN_TEST_HANG_TIMEOUT", "+60");
    const ProcessResult result =
        run_process({ORRIN_E2E_FIXTURE_FAULTS, {"--test-threads", "2", "faults::a_"}, env});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace orrin::e2e
