/*
 * Resolves TERM to a parsed terminal description. The environment gives an ordered list of
 * directories, the first character of the name picks the subdirectories to look in, and the file
 * found there is read under a size limit and parsed. Finding, reading and parsing each report
 * failure as an empty result, and all three failures then lead to the same mintty check.
 */
#include "runner/terminal/terminal_lookup.h"

#include <charconv>
#include <filesystem>

#include "runtime/small_file.h"
#include "runtime/utf8.h"

namespace orrin {
namespace {

// Far above any real description; a larger file is not read.
constexpr std::size_t max_description_size = 1 << 20;

// The error_code overload returns false where the other would throw, so a directory whose status
// cannot be read is skipped like a missing one.
bool directory_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<std::string> read_description(const std::filesystem::path& path) {
    // One byte more than the limit is requested so that an oversized file shows: 1,048,576 bytes
    // pass, 1,048,577 do not.
    std::optional<std::string> bytes = read_small_file(path.string(), max_description_size + 1);
    if (bytes && bytes->size() > max_description_size) return std::nullopt;
    return bytes;
}

/// The description file for `term`, searched as D/c/term, then D/hex(c)/term.
std::optional<std::filesystem::path> find_file(const std::vector<std::string>& directories, std::string_view term) {
    const Utf8Step first = decode_utf8(term, 0);
    if (!first.valid) return std::nullopt;
    std::string character(term.substr(0, first.length));
    char hex[16];
    // Gives lower-case digits without prefix or padding: 'x' (U+0078) becomes "78" and U+00E9
    // becomes "e9". A 32-bit value needs at most eight digits, so the buffer cannot run out.
    auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(first.code_point), 16).ptr;
    std::string hex_name(hex, end);
    for (const auto& directory : directories) {
        std::filesystem::path base(directory);
        if (!directory_exists(base)) continue;
        // Both spellings are tried before moving on, so a hex entry in an earlier directory beats
        // a plain one in a later directory.
        for (const auto& subdirectory : {character, hex_name}) {
            auto candidate = base / subdirectory / std::string(term);
            if (path_exists(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> terminal_directories(const TerminalEnvironment& environment) {
    std::vector<std::string> directories;
    if (auto terminfo = environment.variable("TERMINFO")) directories.push_back(*terminfo);
    if (auto dirs = read_setting(environment.variable, "TERMINFO_DIRS")) {
        std::size_t start = 0;
        while (true) {
            auto colon = dirs->find(':', start);
            auto entry = dirs->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // An empty entry stands for the system default. For "/a:" the second pass starts at
            // the string's length, which substr accepts, and the empty rest becomes
            // /usr/share/terminfo.
            directories.push_back(entry.empty() ? "/usr/share/terminfo" : entry);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return directories;
    }
    if (auto home = environment.home_directory()) {
        directories.push_back((std::filesystem::path(*home) / ".terminfo").string());
    }
    for (const char* directory : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
        directories.emplace_back(directory);
    }
    return directories;
}

std::optional<TerminalDescription> find_terminal_description(const TerminalEnvironment& environment) {
    auto term = read_setting(environment.variable, "TERM");
    if (!term) return std::nullopt;
    // A name holding "/" would reach outside the database (an absolute path, or
    // "../" out of a directory); like terminal libraries, treat it as unknown.
    if (!term->empty() && term->find('/') == std::string::npos) {
        if (auto path = find_file(terminal_directories(environment), *term)) {
            if (auto bytes = read_description(*path)) {
                if (auto description = parse_terminal_description(*bytes)) return std::move(*description);
            }
        }
    }
    // Also reached when TERM is set but empty or holds a slash. An unset MSYSCON compares unequal
    // to the literal.
    if (environment.variable("MSYSCON") == "mintty.exe") return cygwin_description();
    return std::nullopt;
}

}  // namespace orrin
