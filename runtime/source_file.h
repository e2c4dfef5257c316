#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orrin {

/// The text of the source file at `path` (at most `limit` bytes), when it can
/// be read and was last modified no later than the running program's file: a
/// source edited since the program was built may no longer say what the
/// program does, so it is not read.
std::optional<std::string> read_source_unchanged_since_build(const std::string& path, std::size_t limit);

}  // namespace orrin
