#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orrin {

/// Project roots that source paths in listings and stop reports are shown
/// relative to. Each test declaration adds the root its target was compiled
/// with (the ORRIN_SOURCE_ROOT definition the CMake package gives test
/// targets), so the compiler's own __FILE__ is never rewritten.
void add_source_root(std::string_view root);

/// `path` without the longest added root it starts with; unchanged when no
/// root matches. The result views `path`.
std::string_view path_from_source_root(std::string_view path);

/// The roots added so far, in the order they were added.
std::vector<std::string> added_source_roots();

/// `path` without `root` when it lies under that folder; unchanged otherwise.
/// The result views `path`.
std::string_view path_from_root(std::string_view path, std::string_view root);

}  // namespace orrin
