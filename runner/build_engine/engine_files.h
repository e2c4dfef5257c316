#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/io_error.h"

namespace orrin {

/// Creates the file when it is missing; an existing file keeps its contents.
IoResult touch_file(const std::string& path);

/// Removes the file; one that is already gone is not an error.
IoResult remove_file(const std::string& path);

/// Writes `contents` to a fresh temporary file beside `path`, then renames it
/// to `path`, so that a reader sees the old file or the whole new one, never
/// a part. The temporary file is removed when anything fails.
IoResult replace_file(const std::string& path, std::string_view contents);

/// Writes `contents` to what `path` names: a regular file (or none yet) is
/// replaced whole by replace_file, through a symbolic link at its target; a
/// device or a FIFO is opened and written to as it is, never replaced.
IoResult write_output_file(const std::string& path, std::string_view contents);

/// Empties the regular file `path` names (through a link), so that an earlier
/// run's document is never taken for this run's; anything else is left alone.
IoResult empty_earlier_output(const std::string& path);

/// Opens what `path` names for a document written by a run that is ending
/// abnormally: created or emptied, without waiting for a FIFO's reader (-1
/// then, and on any error). Async-signal-safe.
int open_output_at_abnormal_end(const char* path) noexcept;
/// Closes a descriptor from open_output_at_abnormal_end. Async-signal-safe.
void close_output_at_abnormal_end(int descriptor) noexcept;

}  // namespace orrin
