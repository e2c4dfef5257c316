#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orrin {

/// The first `limit` bytes of the file at `path` (all of it when it is
/// smaller), read with plain reads so that files the kernel makes up as they
/// are read (/proc, /sys) come whole; nothing when it cannot be opened or read.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit);

}  // namespace orrin
