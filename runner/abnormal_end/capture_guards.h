#pragma once

namespace orrin {

/// The run-wide capture guards, installed by the runner entry unless capture
/// is off: threads a test starts inherit its capture target, and a stop that
/// cannot unwind first writes the dying thread's captured output to standard
/// output (fatal_stop_flush) so that it is not lost.
void install_capture_guards();

/// Removes the fatal-stop flush after the run; capture inheritance stays on.
void remove_fatal_stop_flush();

/// The fatal-stop flush: takes the stop-report lock for the rest of the
/// process's life, locks C stdio's standard output, takes the calling thread's
/// capture target away and writes its contents to standard output. Only for a
/// process about to end: neither lock is released.
void fatal_stop_flush();

namespace detail {
/// Test seam: the file descriptor fatal_stop_flush writes to (1 by default).
void set_fatal_flush_fd(int fd);
}  // namespace detail

}  // namespace orrin
