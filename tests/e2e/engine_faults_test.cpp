// The build engine's variables under faults and hostile values: the JUnit
// document of XML_OUTPUT_FILE after a run that ends abnormally (a crash, an
// exit, a stop that cannot unwind, a hang after a test's body or in a
// benchmark, a SIGTERM), what the path names (a link, a device, a FIFO, bytes
// that are not UTF-8), settings that are not UTF-8, and the engine's filter;
// and reports ended while a long line (JSON, a crash) or the final document
// (JUnit, a SIGTERM) is on its way to a slow reader.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

constexpr const char* fixture = ORRIN_E2E_FIXTURE_ENGINE_FAULTS;
constexpr std::string_view stale_document = "<?xml version=\"1.0\"?><testsuites>an earlier run</testsuites>\n";

struct EngineFault {
    std::string label;
    /// The culprit's name after "engine::"; for a SIGTERM, the test still running.
    std::string test;
    int status;
    /// The first line of the block on standard error, without "error: "; empty: no block.
    std::string error_line;
    /// The line the culprit prints before its fault.
    std::string output;
    std::vector<std::string> extra_args = {};
    Env env = {};
    /// A crash whose signal a sanitizer handles after the runner's report.
    bool crash = false;
    bool terminated = false;
};

void PrintTo(const EngineFault& fault, std::ostream* out) { *out << fault.label; }

const std::vector<EngineFault>& engine_faults() {
    const std::string watchdog = " has been running for over 1 s (ORRIN_TEST_HANG_TIMEOUT)";
    static const std::vector<EngineFault> cases = {
        {"Crash", "crash", 128 + SIGSEGV, "test `engine::crash` crashed with signal SIGSEGV (segmentation fault)",
         "about to dereference null", {}, {}, true},
        {"Exit", "exit_three", 101,
         "test `engine::exit_three` called exit with status 3 while the run was in progress; the run ends with "
         "status 101",
         "about to exit(3)"},
        {"StopThatCannotUnwind", "stop_cannot_unwind", 101, "", "about to stop inside noexcept"},
        {"HangAfterTheBody", "hang_after_body", 101, "test `engine::hang_after_body`" + watchdog, "the body returns",
         {}, {{"ORRIN_TEST_HANG_TIMEOUT", "1"}}},
        {"HangInABenchmark", "hang_in_benchmark", 101, "test `engine::hang_in_benchmark`" + watchdog,
         "the benchmark hangs", {"--bench"}, {{"ORRIN_TEST_HANG_TIMEOUT", "1"}}},
        {"Sigterm", "sleep_for_signal", 128 + SIGTERM,
         "the run was terminated by signal SIGTERM while tests were running", "sleeping until a signal comes", {}, {},
         false, true},
    };
    return cases;
}

class EngineFaultTest : public ::testing::TestWithParam<EngineFault> {};

struct FaultRun {
    ProcessResult result;
    std::string document;
};

FaultRun run_fault(const EngineFault& fault, const std::string& format, int threads) {
    const std::string xml = temp_path("engine_fault.xml");
    {
        std::ofstream earlier(xml);
        earlier << stale_document;
    }
    Env env = preview();
    env.emplace_back("XML_OUTPUT_FILE", xml);
    env.insert(env.end(), fault.env.begin(), fault.env.end());
    std::vector<std::string> args = {"-Z", "unstable-options", "--format", format, "--test-threads",
                                     std::to_string(threads)};
    args.insert(args.end(), fault.extra_args.begin(), fault.extra_args.end());
    args.push_back("engine::a_passes_first");
    args.push_back("engine::" + fault.test);
    ProcessRequest request(fixture, args, env);
    if (fault.terminated) request.signal_on_stderr = ProcessRequest::SignalOnMarker{"ready for a signal", SIGTERM};
    FaultRun run{run_process(request), read_file(xml).value_or("")};
    fs::remove(xml);
    return run;
}

void check_status_and_block(const EngineFault& fault, const ProcessResult& result) {
    if (under_sanitizer && fault.crash) {
        EXPECT_NE(result.status, 0);
    } else {
        EXPECT_EQ(result.status, fault.status) << result.err;
    }
    if (!fault.error_line.empty()) {
        EXPECT_NE(result.err.find("error: " + fault.error_line + "\n"), std::string::npos) << result.err;
    }
}

/// Every line parses; each test has one result line, the culprit's a failure;
/// the suite's failed count counts every failed line.
void check_json(const EngineFault& fault, const ProcessResult& result) {
    const std::optional<JqStream> json = JqStream::of(result.out);
    if (!json) return;
    ASSERT_TRUE(json->valid()) << result.out;
    const std::string results =
        json->query(R"jq(select(.type == "test" and .event != "started" and .event != "timeout") | .name + " " + .event)jq");
    const std::string first_result = fault.extra_args.empty() ? "ok" : "ignored";
    EXPECT_EQ(results, "engine::a_passes_first " + first_result + "\nengine::" + fault.test + " failed\n")
        << result.out;
    EXPECT_EQ(json->query(R"jq(select(.type == "suite" and .event != "started") | "\(.event) \(.failed)")jq"),
              "failed 1\n")
        << result.out;
}

/// The document validates, carries the culprit and the test before it, and
/// nothing of the earlier run's document.
void check_document(const EngineFault& fault, const std::string& document) {
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(document.find("an earlier run"), std::string::npos) << document;
    const std::optional<ProcessResult> check = junit_schema_check(document);
    if (!check) return;
    EXPECT_EQ(check->status, 0) << check->err << "\n" << document;
    if (fault.extra_args.empty()) {
        EXPECT_NE(document.find("<testcase classname=\"engine\" name=\"a_passes_first\""), std::string::npos)
            << document;
    }
    const std::string element = fault.terminated ? "><error message=\"" : "><failure message=\"";
    EXPECT_NE(document.find("name=\"" + fault.test + "\" time=\"0\"" + element), std::string::npos) << document;
    EXPECT_NE(document.find("<![CDATA[" + fault.output + "]]>"), std::string::npos) << document;
    EXPECT_EQ(document.substr(document.size() - 14), "</testsuites>\n");
}

/// `document` with every time attribute's value replaced by 0.
std::string without_times(const std::string& document) {
    return std::regex_replace(document, std::regex("time=\"[0-9.e+-]*\""), "time=\"0\"");
}

TEST_P(EngineFaultTest, CompletesTheDocumentOfXmlOutputFile) {
    const EngineFault& fault = GetParam();
    struct Variant {
        std::string format;
        int threads;
    };
    for (const Variant& variant : {Variant{"json", 1}, Variant{"pretty", 2}, Variant{"junit", 1}}) {
        SCOPED_TRACE(variant.format + " with " + std::to_string(variant.threads) + " test threads");
        const FaultRun run = run_fault(fault, variant.format, variant.threads);
        ASSERT_FALSE(run.result.timed_out);
        check_status_and_block(fault, run.result);
        if (variant.format == "json") check_json(fault, run.result);
        check_document(fault, run.document);
        // Standard output's own document is the same as the file's, apart from
        // the times the file gives every test.
        if (variant.format == "junit") {
            EXPECT_EQ(without_times(run.result.out), without_times(run.document));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EngineFaults, EngineFaultTest, ::testing::ValuesIn(engine_faults()),
                         [](const ::testing::TestParamInfo<EngineFault>& info) { return info.param.label; });

/// A passing run of the first test with XML_OUTPUT_FILE set to `path`.
ProcessResult run_with_output_file(const std::string& path) {
    Env env = {{"XML_OUTPUT_FILE", path}};
    return run_process({fixture, {"--test-threads=1", "engine::a_passes_first"}, env});
}

bool is_document(const std::string& text) {
    return text.find("<testcase classname=\"engine\" name=\"a_passes_first\"") != std::string::npos &&
           text.ends_with("</testsuites>\n");
}

TEST(XmlOutputFile, WritesToWhatThePathNamesAndNeverReplacesIt) {
    const std::string directory = temp_path("named");
    fs::create_directories(directory);
    {
        // A link to a regular file: the target gets the document, the link stays.
        const std::string target = directory + "/target.xml";
        const std::string link = directory + "/link.xml";
        std::ofstream(target) << stale_document;
        fs::create_symlink(target, link);
        const ProcessResult result = run_with_output_file(link);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(is_document(read_file(target).value_or(""))) << read_file(target).value_or("");
    }
    {
        // A link to a device: written to as it is. Through a link of our own,
        // so that a fault here could never replace the system's node.
        const std::string link = directory + "/null.xml";
        fs::create_symlink("/dev/null", link);
        const ProcessResult result = run_with_output_file(link);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }
    {
        // A device that refuses the write: an error of the run.
        const std::string link = directory + "/full.xml";
        fs::create_symlink("/dev/full", link);
        const ProcessResult result = run_with_output_file(link);
        EXPECT_EQ(result.status, 101);
        EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
        EXPECT_NE(result.err.find(link), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
    {
        // A FIFO: its reader gets the document; the FIFO stays.
        const std::string fifo = directory + "/fifo.xml";
        const std::string copy = directory + "/from_fifo.xml";
        ASSERT_EQ(run_process({"mkfifo", {fifo}}).status, 0);
        ASSERT_EQ(run_process({"sh", {"-c", "cat \"$0\" > \"$1\" 2>/dev/null </dev/null &", fifo, copy}}).status, 0);
        const ProcessResult result = run_with_output_file(fifo);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_fifo(fifo));
        std::string received;
        for (int i = 0; i < 500 && !is_document(received); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            received = read_file(copy).value_or("");
        }
        EXPECT_TRUE(is_document(received)) << received;
    }
    {
        // A path whose bytes are not UTF-8 is used as given.
        const std::string odd = directory + "/odd\xff.xml";
        const ProcessResult result = run_with_output_file(odd);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(is_document(read_file(odd).value_or("")));
    }
    fs::remove_all(directory);
}

TEST(EngineSettings, ValuesThatAreNotUtf8AreUsedOrRefused) {
    const std::string premature = temp_path("premature\xfe");
    struct Row {
        std::string label;
        Env env;
        std::string err;
        int status;
    };
    const std::vector<Row> rows = {
        {"shard count", {{"TEST_TOTAL_SHARDS", "\xff"}, {"TEST_SHARD_INDEX", "0"}},
         "error: TEST_TOTAL_SHARDS is `\xff`, should be a positive integer\n", 101},
        {"shard count alone", {{"TEST_TOTAL_SHARDS", "\xff"}},
         "error: TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not\n", 101},
        {"hang timeout", {{"ORRIN_TEST_HANG_TIMEOUT", "\xff"}},
         "error: ORRIN_TEST_HANG_TIMEOUT is `\xff`, should be a positive integer.\n", 101},
        {"premature-exit file", {{"TEST_PREMATURE_EXIT_FILE", premature}}, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProcessResult result = run_process({fixture, {"--test-threads=1", "engine::a_passes_first"}, row.env});
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err, row.err);
        if (row.status != 0) {
            EXPECT_EQ(result.out, "");
        }
    }
    // Created before the run and removed after it, under its own name.
    EXPECT_FALSE(fs::exists(premature));
}

TEST(EngineFilter, SelectsByTheEnginesPatternsAndRefusesOneThatSelectsNothing) {
    struct Row {
        std::string filter;
        int selected;  // -1: refused
    };
    const std::vector<Row> rows = {
        {"*", 200},
        {"many::*", 200},
        {"many::t00?", 9},
        {"many::t1*:many::t2*", 101},
        {"many::*-many::t1*:many::t2*", 99},
        {"-many::t0*", 101},
        {"t199", 1},
        {"-*", -1},
        {"Suite.*", -1},
        {"nothing:else", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("TESTBRIDGE_TEST_ONLY=" + row.filter);
        const ProcessResult result =
            run_process({fixture_many, {"--test-threads=1"}, {{"TESTBRIDGE_TEST_ONLY", row.filter}}});
        if (row.selected < 0) {
            EXPECT_EQ(result.status, 101);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err,
                      "error: TESTBRIDGE_TEST_ONLY is `" + row.filter + "`, which selects none of the 200 tests\n");
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string count = std::to_string(row.selected);
        EXPECT_NE(result.out.find("running " + count + (row.selected == 1 ? " test\n" : " tests\n")),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(count + " passed; 0 failed; 0 ignored; 0 measured; " +
                                  std::to_string(200 - row.selected) + " filtered out"),
                  std::string::npos)
            << result.out;
    }
}

TEST(JsonReportEnd, WaitsForALongLineOnItsWayToASlowReader) {
    if (under_sanitizer) GTEST_SKIP() << "the sanitizer's own report follows the crash";
    auto jq = find_program("jq");
    if (!jq) return skip_or_fail_when_missing("jq");
    // The reader takes 64 KiB every 0.1 s: the 2 MiB line takes over 3 s,
    // longer than the runner waits for a writer that makes no progress.
    const std::string out = temp_path("slow_reader.json");
    const std::string status = temp_path("slow_reader.status");
    const std::string script =
        "{ \"$0\" -Z unstable-options --format json --show-output --test-threads 2 engine::large_output; echo $? > \"$2\"; } | "
        "{ while true; do dd bs=65536 count=1 iflag=fullblock 2>/dev/null > \"$1.part\"; "
        "[ -s \"$1.part\" ] || break; cat \"$1.part\" >> \"$1\"; sleep 0.1; done; }";
    const ProcessResult run = run_process({"sh", {"-c", script, fixture, out, status}, preview()});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(read_file(status).value_or(""), std::to_string(128 + SIGSEGV) + "\n");
    EXPECT_NE(run.err.find("error: test `engine::large_output_then_crash` crashed with signal SIGSEGV"),
              std::string::npos)
        << run.err;
    const std::string stream = read_file(out).value_or("");
    auto query = [&](const std::string& filter) {
        return run_process({*jq, {"-r", filter}, {}, StdoutTarget::Pipe, out});
    };
    const ProcessResult all = query(".type");
    EXPECT_EQ(all.status, 0) << all.err << stream.substr(stream.size() > 2000 ? stream.size() - 2000 : 0);
    EXPECT_EQ(query(R"jq(select(.event != "started") | "\(.name) \(.event)")jq").out,
              "engine::large_output ok\nengine::large_output_then_crash failed\nnull failed\n");
    EXPECT_EQ(query(R"jq(select(.type == "suite" and .event == "failed") | "\(.passed) \(.failed)")jq").out, "1 1\n");
    fs::remove(out);
    fs::remove(out + ".part");
    fs::remove(status);
}

TEST(JunitReportEnd, ASigtermWhileTheDocumentIsWrittenWaitsForItsEnd) {
    const std::string schema = ORRIN_E2E_JUNIT_SCHEMA;
    auto xmllint = find_program("xmllint");
    if (!xmllint || !fs::exists(schema)) return skip_or_fail_when_missing("xmllint or " + schema);
    // The document holds 2 MiB of output, which the slow reader takes over 3 s
    // to read; the SIGTERM comes 1.5 s after the start, while it is written.
    const std::string out = temp_path("slow_reader.xml");
    const std::string status = temp_path("slow_reader.status");
    const std::string script =
        "{ \"$0\" -Z unstable-options --format junit --show-output --exact engine::large_output & pid=$!; "
        "( sleep 1.5; kill -TERM $pid ) & wait $pid; echo $? > \"$2\"; } | "
        "{ while true; do dd bs=65536 count=1 iflag=fullblock 2>/dev/null > \"$1.part\"; "
        "[ -s \"$1.part\" ] || break; cat \"$1.part\" >> \"$1\"; sleep 0.1; done; }";
    const ProcessResult run = run_process({"sh", {"-c", script, fixture, out, status}, preview()});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(read_file(status).value_or(""), std::to_string(128 + SIGTERM) + "\n");
    EXPECT_NE(run.err.find("error: the run was terminated by signal SIGTERM"), std::string::npos) << run.err;
    const std::string document = read_file(out).value_or("");
    EXPECT_TRUE(document.ends_with("</testsuites>\n"))
        << document.substr(document.size() > 200 ? document.size() - 200 : 0);
    const ProcessResult check = run_process({*xmllint, {"--noout", "--schema", schema, out}, {}});
    EXPECT_EQ(check.status, 0) << check.err;
    fs::remove(out);
    fs::remove(out + ".part");
    fs::remove(status);
}

}  // namespace
}  // namespace orrin::e2e
