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

/// The whole file.
std::expected<std::string, IoError> read_whole_file(const std::string& path);

/// The names of the regular files directly in `path`, sorted bytewise; nothing
/// when `path` is not a directory. A path that cannot be examined is an error.
std::expected<std::optional<std::vector<std::string>>, IoError> files_in_directory(const std::string& path);

}  // namespace orrin
