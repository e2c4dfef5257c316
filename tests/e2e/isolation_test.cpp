// Runs whose tests execute in worker processes (ORRIN_TEST_ISOLATION): a test
// that brings its process down fails with the cause and its output so far,
// every other selected test is reported once and passes, and the reports stay
// whole (the JSON lines parse, the JUnit document validates). Without a
// fault, the output is the output of a run in one process, byte for byte.
//
// Under ASan a crash reaches the sanitizer's handler after the runner's own:
// the worker has already handed its culprit to the supervisor, so the
// sanitizer's report on standard error and its exit status are the worker's
// and change nothing in the run's result; standard error is not compared for
// the faults.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/basic_texts.h"
#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

constexpr const char* fixture_isolation = ORRIN_E2E_FIXTURE_ISOLATION;

struct FaultCase {
    std::string label;
    /// The faulty test's name after "isolation::".
    std::string test;
    /// The culprit's failure message.
    std::string cause;
    /// The culprit's output so far, as reported.
    std::string output;
    Env env = {};
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.label; }

const std::vector<FaultCase>& fault_cases() {
    static const std::vector<FaultCase> cases = {
        {"NullDereference", "fault_null_dereference", "crashed with signal SIGSEGV (segmentation fault)",
         "about to dereference null\n"},
        {"Abort", "fault_abort", "crashed with signal SIGABRT (aborted)", "about to abort\n"},
        {"StackOverflow", "fault_stack_overflow", "crashed with signal SIGSEGV (stack overflow)",
         "about to recurse without end\n"},
        {"DivisionByZero", "fault_division_by_zero", "crashed with signal SIGFPE (integer division by zero)",
         "about to divide by zero\n"},
        {"ExitZero", "fault_exit_zero", "called exit with status 0 while the run was in progress",
         "about to exit(0)\n"},
        {"ExitThree", "fault_exit_three", "called exit with status 3 while the run was in progress",
         "about to exit(3)\n"},
        {"UnderscoreExit", "fault_underscore_exit", "called _exit with status 0 while the run was in progress",
         "about to _exit(0)\n"},
        // Without a hook the output so far is lost with the process; with several
        // tests running, restart runs them again one at a time to find the culprit.
        {"Killed", "fault_killed", "the test's process killed by signal 9 (Killed)", ""},
        {"Hang", "fault_hang", "has been running for over 1 s", "about to hang\n", {{"ORRIN_TEST_HANG_TIMEOUT", "1"}}},
    };
    return cases;
}

const std::vector<std::string> companions = {"a_passes_first", "a_sleeps_1", "a_sleeps_2", "z_passes_last"};

struct Variant {
    std::string mode;
    int threads;
};

ProcessResult run_fault(const FaultCase& fault, const Variant& variant, const std::string& format) {
    Env env = preview();
    env.emplace_back("ORRIN_TEST_ISOLATION", variant.mode);
    // With 4 threads the companions are still asleep when the fault comes.
    env.emplace_back("FIXTURE_SLEEP_MS", variant.threads == 1 ? "0" : "500");
    env.insert(env.end(), fault.env.begin(), fault.env.end());
    return run_process({fixture_isolation,
                        {"-Z", "unstable-options", "--format", format, "--test-threads", std::to_string(variant.threads),
                         "isolation::a_", "isolation::z_", "isolation::" + fault.test},
                        env});
}

void check_json(const FaultCase& fault, const ProcessResult& result) {
    const std::optional<JqStream> json = JqStream::of(result.out);
    if (!json) return;
    EXPECT_TRUE(json->valid()) << result.out;
    for (const std::string& name : companions) {
        EXPECT_EQ(json->query("select(.name == \"isolation::" + name + "\") | .event"), "started\nok\n") << result.out;
    }
    const std::string culprit = "select(.name == \"isolation::" + fault.test + "\")";
    EXPECT_EQ(json->query(culprit + " | .event"), "started\nfailed\n") << result.out;
    EXPECT_EQ(json->query(culprit + " | select(.event == \"failed\") | .message"), fault.cause + "\n") << result.out;
    EXPECT_EQ(json->query(culprit + " | select(.event == \"failed\") | .stdout // \"\""), fault.output + "\n")
        << result.out;
    EXPECT_EQ(json->query("select(.type == \"suite\") | [.event, .passed, .failed] | join(\" \")"),
              "started  \nfailed 4 1\n")
        << result.out;
}

void check_junit(const FaultCase& fault, const ProcessResult& result) {
    const std::optional<ProcessResult> check = junit_schema_check(result.out);
    if (!check) return;
    EXPECT_EQ(check->status, 0) << check->err << "\n" << result.out;
    EXPECT_NE(result.out.find("failures=\"1\" tests=\"5\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("name=\"" + fault.test + "\" time=\"0\"><failure message=\"" + fault.cause + "\""),
              std::string::npos)
        << result.out;
}

class IsolationFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(IsolationFaultTest, TheCulpritFailsAndTheRunGoesOn) {
    const FaultCase& fault = GetParam();
    for (const Variant& variant :
         {Variant{"restart", 1}, Variant{"restart", 4}, Variant{"process", 1}, Variant{"process", 4}}) {
        for (const std::string format : {"json", "junit"}) {
            SCOPED_TRACE(variant.mode + " with " + std::to_string(variant.threads) + " test threads, " + format);
            const ProcessResult result = run_fault(fault, variant, format);
            ASSERT_FALSE(result.timed_out);
            EXPECT_EQ(result.status, 101) << result.err;
            if (format == "json") {
                check_json(fault, result);
            } else {
                check_junit(fault, result);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, IsolationFaultTest, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

// Without a fault every mode prints the same bytes, apart from measured times.
TEST(Isolation, AFaultFreeRunIsTheSameInEveryMode) {
    struct Row {
        std::string label;
        std::vector<std::string> args;
        Env env = {};
    };
    const std::vector<Row> rows = {
        {"pretty", {"--test-threads", "1"}},
        {"pretty with output", {"--test-threads", "1", "--show-output"}},
        {"terse", {"--test-threads", "1", "--format", "terse"}},
        {"json", {"--test-threads", "1", "-Z", "unstable-options", "--format", "json", "--report-time"}},
        {"junit", {"--test-threads", "1", "-Z", "unstable-options", "--format", "junit"}},
        {"shuffled", {"--test-threads", "1", "-Z", "unstable-options", "--shuffle-seed", "7", "--include-ignored"}},
        {"fail-fast", {"--test-threads", "1", "-Z", "unstable-options", "--fail-fast"}},
        {"filtered", {"--test-threads", "1", "--skip", "should_fail", "alpha"}},
        {"sharded", {"--test-threads", "1"}, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}}},
        {"shuffled and sharded",
         {"--test-threads", "1", "-Z", "unstable-options", "--shuffle-seed", "11"},
         {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Env env = preview();
        env.insert(env.end(), row.env.begin(), row.env.end());
        const ProcessResult thread = run_process({fixture_basic, row.args, env});
        for (const std::string mode : {"thread", "restart", "process"}) {
            SCOPED_TRACE(mode);
            Env with_mode = env;
            with_mode.emplace_back("ORRIN_TEST_ISOLATION", mode);
            const ProcessResult isolated = run_process({fixture_basic, row.args, with_mode});
            EXPECT_EQ(isolated.status, thread.status);
            EXPECT_EQ(normalise_junit_times(normalise(isolated.out)), normalise_junit_times(normalise(thread.out)));
            EXPECT_EQ(normalise(isolated.err), normalise(thread.err));
        }
    }
}

/// Standard error without the report a sanitizer writes when a crash reaches
/// its handler first (a static initialiser runs before the runner's handlers
/// exist); unchanged in a build without one.
std::string without_sanitizer_report(const std::string& err) {
    const std::string aborting = "==ABORTING\n";
    const std::size_t end = err.rfind(aborting);
    return end == std::string::npos ? err : err.substr(end + aborting.size());
}

TEST(Isolation, AWorkerThatDiesBeforeItsFirstTestEndsTheRun) {
    for (const std::string mode : {"restart", "process"}) {
        SCOPED_TRACE(mode);
        Env env = preview();
        env.emplace_back("ORRIN_TEST_ISOLATION", mode);
        env.emplace_back("FIXTURE_CRASH_IN_WORKER_INITIALISER", "1");
        ProcessResult result = run_process({fixture_isolation, {"isolation::a_"}, env});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        // Killed by SIGSEGV; under ASan its own exit status, after its report.
        result.err = without_sanitizer_report(result.err);
        EXPECT_EQ(result.err.rfind("error: the test worker process ended before it could run a test (", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find("); ORRIN_TEST_ISOLATION runs the tests in worker processes\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}

// SIGTERM to the supervisor ends the run as in one process: the report is
// completed with the running test named, and the worker goes with it.
TEST(Isolation, ASignalToTheSupervisorCompletesTheReport) {
    auto jq = find_program("jq");
    if (!jq) return skip_or_fail_when_missing("jq");
    for (const std::string mode : {"restart", "process"}) {
        SCOPED_TRACE(mode);
        Env env = preview();
        env.emplace_back("ORRIN_TEST_ISOLATION", mode);
        ProcessRequest request(fixture_isolation,
                               {"-Z", "unstable-options", "--format", "json", "--test-threads", "1",
                                "isolation::a_passes_first", "isolation::wait_for_signal"},
                               env);
        request.signal_on_stderr = ProcessRequest::SignalOnMarker{"ready for a signal", SIGTERM};
        const ProcessResult result = run_process(request);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
        const ProcessResult events = run_process(
            {*jq, {"-r", "[.name // .type, .event] | join(\" \")"}, {}, StdoutTarget::Pipe, write_temp_file(result.out)});
        EXPECT_EQ(events.status, 0) << events.err << result.out;
        EXPECT_EQ(events.out,
                  "suite started\n"
                  "isolation::a_passes_first started\n"
                  "isolation::a_passes_first ok\n"
                  "isolation::wait_for_signal started\n"
                  "isolation::wait_for_signal failed\n"
                  "suite failed\n")
            << result.out;
    }
}

TEST(Isolation, AMalformedModeIsRefusedBeforeAnyOutput) {
    for (const std::string value : {"", "Thread", "fork", "restart ", "\xff"}) {
        SCOPED_TRACE("value `" + value + "`");
        Env env = preview();
        env.emplace_back("ORRIN_TEST_ISOLATION", value);
        const ProcessResult result = run_process({fixture_isolation, {"isolation::a_"}, env});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: ORRIN_TEST_ISOLATION is `" + value +
                                  "`, should be one of thread, restart, process.\n");
    }
}

}  // namespace
}  // namespace orrin::e2e
