#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "../records/result_log.h"
#include "log_file.h"
#include "../../runtime/io_error.h"

namespace orrin {

/// "ok NAME", "failed: MESSAGE NAME" and so on, with " <0.013s>" when the
/// completion carries an execution time, and a line feed.
std::string log_line(const TestCompletion& completion);
/// "failed attempt A of N, run again[: MESSAGE] NAME", with the time as
/// log_line has it: a failed attempt of a test that is run again.
std::string failed_attempt_log_line(const TestCompletion& completion, std::uint32_t attempt, std::uint32_t attempts);

/// The plain-text log file: one line per finished or listed test, written
/// straight to the file, without header, summary or colour.
class RunLog final : public ResultLog {
public:
    explicit RunLog(LogFile file);

    IoResult log_result(const TestCompletion& completion) override;
    IoResult log_failed_attempt(const TestCompletion& completion, std::uint32_t attempt,
                                std::uint32_t attempts) override;
    /// "KIND NAME\n" for a listed test; kind_text is "test" or "benchmark".
    IoResult log_listed(std::string_view kind_text, std::string_view name);

private:
    LogFile file_;
};

/// Creates or empties the log file at `path`.
std::expected<std::unique_ptr<RunLog>, IoError> open_run_log(const std::string& path);

}  // namespace orrin
