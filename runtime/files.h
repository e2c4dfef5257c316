#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io_error.h"

namespace orrin {

/// The whole file; an error names the path.
std::expected<std::string, IoError> read_whole_file(const std::string& path);

/// The names of the regular files directly in `path`, sorted bytewise; nothing
/// when `path` is not a directory. A path that cannot be examined is an error.
std::expected<std::optional<std::vector<std::string>>, IoError> files_in_directory(const std::string& path);

/// Makes a new directory `parent/prefix` followed by six characters that no
/// other entry of `parent` has, readable by its owner only; returns its path.
std::expected<std::string, IoError> make_unique_directory(const std::string& parent, std::string_view prefix);

}  // namespace orrin
