#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../terminal/console_output.h"

namespace orrin::testing {

/// Records what a report writes: plain text as it stands, coloured items as
/// "<N>text</>". Can fail from a chosen write on, and notices text left unflushed.
class FakeConsoleOutput final : public ConsoleOutput {
public:
    struct Record {
        std::string text;
        /// Every write call in order (coloured ones in their marked form).
        std::vector<std::string> writes;
        std::size_t flushes = 0;
        /// A write was followed by another write (or nothing) without a flush.
        bool unflushed = false;
        bool wrote_unflushed_twice = false;
        /// Calls made after the first failure.
        std::size_t calls_after_failure = 0;
    };

    /// Writes from index `fail_from` on (0-based, counting text and coloured
    /// writes) fail with ENOSPC.
    explicit FakeConsoleOutput(Record& record, std::optional<std::size_t> fail_from = std::nullopt)
        : record_(record), fail_from_(fail_from) {}

    IoResult write_text(std::string_view text) override { return write(std::string(text)); }

    IoResult flush() override {
        if (failed_) {
            ++record_.calls_after_failure;
            return std::unexpected(IoError::from_errno(ENOSPC));
        }
        ++record_.flushes;
        record_.unflushed = false;
        return {};
    }

    IoResult write_coloured(std::string_view text, TerminalColour colour) override {
        auto written = write("<" + std::to_string(colour) + ">" + std::string(text) + "</>");
        if (!written) return written;
        return flush();
    }

private:
    IoResult write(std::string text) {
        if (failed_) ++record_.calls_after_failure;
        if (failed_ || (fail_from_ && writes_ >= *fail_from_)) {
            failed_ = true;
            return std::unexpected(IoError::from_errno(ENOSPC));
        }
        ++writes_;
        if (record_.unflushed) record_.wrote_unflushed_twice = true;
        record_.unflushed = true;
        record_.text += text;
        record_.writes.push_back(std::move(text));
        return {};
    }

    Record& record_;
    std::optional<std::size_t> fail_from_;
    std::size_t writes_ = 0;
    bool failed_ = false;
};

}  // namespace orrin::testing
