/*
 * Forwards console output and counts each flush and coloured write as progress, which
 * end_run_in_progress watches while it waits for a report call.
 */
#include "runner/abnormal_end/progress_noting_output.h"

#include <cstddef>
#include <utility>

#include "runner/abnormal_end/run_in_progress.h"

namespace orrin {
namespace {

constexpr std::size_t part_size = std::size_t{64} * 1024;

class ProgressNotingOutput final : public ConsoleOutput {
public:
    explicit ProgressNotingOutput(std::unique_ptr<ConsoleOutput> output) : output_(std::move(output)) {}

    IoResult write_text(std::string_view text) override {
        // A text of 150 KiB goes out as 64, 64 and 22 KiB. The last part, like a text of exactly
        // 64 KiB, is left for a later flush to note. The first error stops the loop and drops the
        // rest.
        while (text.size() > part_size) {
            if (IoResult written = output_->write_text(text.substr(0, part_size)); !written) return written;
            if (IoResult flushed = flush(); !flushed) return flushed;
            text.remove_prefix(part_size);
        }
        return output_->write_text(text);
    }

    IoResult flush() override {
        IoResult flushed = output_->flush();
        // Noted even when the flush failed; the error still reaches the caller.
        note_report_progress();
        return flushed;
    }

    IoResult write_coloured(std::string_view text, TerminalColour colour) override {
        IoResult written = output_->write_coloured(text, colour);
        note_report_progress();
        return written;
    }

private:
    std::unique_ptr<ConsoleOutput> output_;
};

}  // namespace

std::unique_ptr<ConsoleOutput> noting_progress(std::unique_ptr<ConsoleOutput> output) {
    return std::make_unique<ProgressNotingOutput>(std::move(output));
}

}  // namespace orrin
