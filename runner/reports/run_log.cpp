/*
 * Writes test results as plain text lines. The free functions build a complete line, line feed
 * included, and the RunLog methods hand it to the LogFile in a single write_all call, whose result
 * goes back to the caller. open_run_log creates the file first, so a RunLog made there owns a file
 * that was opened successfully.
 */
#include "runner/reports/run_log.h"

#include <utility>

#include "runner/reports/report_text.h"

namespace orrin {
namespace {

std::string outcome_text(const TestCompletion& completion) {
    struct Visitor {
        // The reason for ignoring a test is stored in the descriptor, not in the outcome, so the
        // visitor needs both. The reference is valid because the visitor lives only during the
        // std::visit call.
        const TestDescriptor& desc;
        std::string operator()(const Passed& passed) const {
            return is_flaky(passed) ? "ok " + flaky_text(passed) : "ok";
        }
        std::string operator()(const Failed&) const { return "failed"; }
        std::string operator()(const FailedWithMessage& failure) const { return "failed: " + failure.message; }
        std::string operator()(const Ignored&) const {
            return desc.ignore_message ? "ignored: " + *desc.ignore_message : "ignored";
        }
        std::string operator()(const Benchmarked& bench) const {
            return format_bench_summary(bench.samples, bench.mib_per_second);
        }
        std::string operator()(const TimeLimitExceeded&) const { return "failed (time limit exceeded)"; }
    };
    // std::visit needs an overload for each alternative, so an outcome type added without one
    // stops the build here.
    return std::visit(Visitor{completion.desc}, completion.outcome);
}

}  // namespace

std::string log_line(const TestCompletion& completion) {
    std::string line = outcome_text(completion) + " " + completion.desc.name;
    if (completion.exec_time) line += " <" + format_test_time(*completion.exec_time) + ">";
    line += "\n";
    return line;
}

std::string failed_attempt_log_line(const TestCompletion& completion, std::uint32_t attempt,
                                    std::uint32_t attempts) {
    std::string line = "failed attempt " + decimal(attempt) + " of " + decimal(attempts) + ", run again";
    // The reason goes between "run again" and the name: attempt 1 of 3 with message "M" for test a
    // gives "failed attempt 1 of 3, run again: M a". A plain Failed adds nothing.
    if (const auto* failure = std::get_if<FailedWithMessage>(&completion.outcome)) line += ": " + failure->message;
    if (std::holds_alternative<TimeLimitExceeded>(completion.outcome)) line += ": time limit exceeded";
    line += " " + completion.desc.name;
    if (completion.exec_time) line += " <" + format_test_time(*completion.exec_time) + ">";
    line += "\n";
    return line;
}

RunLog::RunLog(LogFile file) : file_(std::move(file)) {}

IoResult RunLog::log_result(const TestCompletion& completion) { return file_.write_all(log_line(completion)); }

IoResult RunLog::log_failed_attempt(const TestCompletion& completion, std::uint32_t attempt, std::uint32_t attempts) {
    return file_.write_all(failed_attempt_log_line(completion, attempt, attempts));
}

IoResult RunLog::log_listed(std::string_view kind_text, std::string_view name) {
    std::string line(kind_text);
    line += " ";
    line += name;
    line += "\n";
    return file_.write_all(line);
}

std::expected<std::unique_ptr<RunLog>, IoError> open_run_log(const std::string& path) {
    auto file = LogFile::create(path);
    // The error is passed on unchanged, and no RunLog is built around a missing file.
    if (!file) return std::unexpected(file.error());
    return std::make_unique<RunLog>(std::move(*file));
}

}  // namespace orrin
