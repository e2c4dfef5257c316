#pragma once

#include <memory>

#include "../terminal/console_output.h"

namespace orrin {

/// The run's standard output, passing every byte on to `output` unchanged and
/// noting its progress (note_report_progress), so that a run ending while a
/// long report line is being written waits for the line as long as it moves.
/// A text longer than 64 KiB goes on in parts, each flushed and noted.
std::unique_ptr<ConsoleOutput> noting_progress(std::unique_ptr<ConsoleOutput> output);

}  // namespace orrin
