/*
 * Picks the entry of a recorded throw that belongs to the program itself. innermost_site walks
 * outward from the innermost entry and skips library code, judged by path when the entry has a
 * file and by function name when it has none. The first entry not skipped settles the result, even
 * if that means no site.
 */
#include "runtime/throw_site.h"

namespace orrin {

bool is_standard_library_file(std::string_view file) {
    // Headers of the library and the compiler wherever the toolchain is
    // installed ("/usr/include/c++/12/bits/stl_vector.h"), and the sources
    // their debug information names when it is installed.
    constexpr std::string_view parts[] = {"/include/c++/", "/lib/gcc/", "/libstdc++-v3/", "/libgcc/",
                                          "/libsanitizer/"};
    for (const std::string_view part : parts) {
        if (file.find(part) != std::string_view::npos) return true;
    }
    return false;
}

bool is_standard_library_function(std::string_view function) {
    // Demangled function templates start with their return type.
    const std::size_t space = function.find(' ');
    // "void std::f<int>(int&&)" has its space before the first '<' and loses "void ". In
    // "std::vector<int, A>::at(int)" the space comes after the '<', so the name stays whole.
    // Without a space, npos is never the smaller value.
    if (space < function.find_first_of("<(")) function.remove_prefix(space + 1);
    constexpr std::string_view prefixes[] = {"std::",   "__gnu_cxx::", "__cxxabiv1::", "__cxa_",       "_Unwind_",
                                             "__asan_", "__tsan_",     "__ubsan_",     "__sanitizer_", "__interceptor_"};
    for (const std::string_view prefix : prefixes) {
        if (function.starts_with(prefix)) return true;
    }
    return false;
}

std::optional<SourceLine> innermost_site(const std::vector<StackEntry>& entries,
                                         const std::vector<bool>& runtime_library_frames) {
    for (const StackEntry& entry : entries) {
        // Inlined calls give several entries the same frame, so the flag is looked up by frame
        // number, not by position in the loop. A frame beyond the end of the flags counts as not
        // being in a runtime library.
        if (entry.frame < runtime_library_frames.size() && runtime_library_frames[entry.frame]) continue;
        if (entry.file.empty()) {
            if (is_standard_library_function(entry.function)) continue;
            return std::nullopt;
        }
        if (is_standard_library_file(entry.file)) continue;
        if (entry.line <= 0) return std::nullopt;
        return SourceLine{entry.file, entry.line};
    }
    return std::nullopt;
}

}  // namespace orrin
