#pragma once

namespace orrin {

/// Whether this process has written the stop report's note line (shown once
/// per process). A fork server carries it from one test's process to the
/// next, so that a run shows it once as a run in one process does.
bool stop_note_written();
void mark_stop_note_written();

}  // namespace orrin
