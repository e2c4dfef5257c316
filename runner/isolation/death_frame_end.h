#pragma once

#include <string>

#include "../records/run_end.h"

namespace orrin {

/// The end of a run in a worker or a test's own process: a death frame on the
/// protocol descriptor instead of a report's end, and no block on standard
/// error. Installed for the rest of the process's life.
void end_runs_with_death_frames(int fd);

/// Writes a frame from a thread other than the ending one: never interleaved
/// with a death frame, and never after one (the caller then waits for the
/// process to end). Ends the process when the supervisor is gone.
void send_frame(int fd, const std::string& frame);

}  // namespace orrin
