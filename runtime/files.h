#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "io_error.h"

namespace orrin {

/// The whole file; an error names the path.
std::expected<std::string, IoError> read_whole_file(const std::string& path);

/// The names of the regular files directly in `path`, sorted bytewise; nothing
/// when `path` is not a directory. A path that cannot be examined is an error.
std::expected<std::optional<std::vector<std::string>>, IoError> files_in_directory(const std::string& path);

}  // namespace orrin
