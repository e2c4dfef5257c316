#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/stack_trace.h"

// Where an exception was thrown, chosen from the frames recorded as it was
// thrown (runtime/throw_records.h): the innermost one that is the program's
// own code, so that `std::vector::at` throwing names the caller of `at`.

namespace orrin {

struct SourceLine {
    std::string file;
    int line = 0;
    bool operator==(const SourceLine&) const = default;
};

/// Whether `file` is a header or source of the C++ standard library, the
/// compiler's support libraries or a sanitizer runtime.
bool is_standard_library_file(std::string_view file);

/// Whether a function known only by its symbol name (no debug information)
/// belongs to the standard library, the C++ runtime or a sanitizer runtime.
bool is_standard_library_function(std::string_view function);

/// The throw site among the resolved entries of a recorded throw (innermost
/// first): the first entry that is neither in a frame of the language's runtime
/// libraries (`runtime_library_frames[frame]`) nor in the standard library.
/// Nothing when that entry has no file and line (no debug information): a
/// site is left out rather than guessed.
std::optional<SourceLine> innermost_site(const std::vector<StackEntry>& entries,
                                         const std::vector<bool>& runtime_library_frames);

}  // namespace orrin
