#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../records/report_writer.h"
#include "../records/run_records.h"
#include "fake_console_output.h"
#include "../execution/test_identity.h"
#include "../../checks/checks.h"

namespace orrin::testing {

inline TestDescriptor unit_test(std::string name) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.kind = TestKind::Unit;
    return desc;
}

/// One finished test as the run loop hands it over.
struct Finished {
    TestDescriptor desc;
    TestOutcome outcome;
    std::string output;
    std::optional<Duration> exec_time;
};

/// Drives a writer through a whole run: start, each test's start and result in
/// the given order, finish. Every call must succeed.
inline bool run_through(ReportWriter& writer, const std::vector<Finished>& results, RunSummary summary = {},
                        std::optional<std::uint64_t> seed = std::nullopt,
                        Duration elapsed = std::chrono::milliseconds(0)) {
    summary.total = results.size();
    expect_true(writer.report_run_start(summary.total, seed).has_value());
    for (const Finished& result : results) {
        expect_true(writer.report_test_start(result.desc).has_value());
        expect_true(
            writer.report_result(result.desc, result.outcome, result.exec_time, result.output, summary).has_value());
        count_result(summary, result.desc, result.outcome, result.output);
    }
    summary.elapsed = elapsed;
    const auto finished = writer.report_run_finish(summary);
    expect_true(finished.has_value());
    return finished.value_or(false);
}

/// Whether a command-line tool can be run.
inline bool tool_available(std::string_view tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

/// Runs `command` with `text` in a file of the test's temporary directory,
/// appended as its last argument; true when the command succeeds.
inline bool check_with_tool(const std::string& command, std::string_view text) {
    const std::string path = test_temporary_directory() + "/checked";
    {
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    return std::system((command + " '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace orrin::testing
