#include "runner/terminal/terminal_lookup.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orrin {
namespace {

// Far above any real description; a larger file is not read.
constexpr std::uintmax_t max_description_size = 1 << 20;

/// The length of the UTF-8 sequence at the start of `text` and its code point,
/// or nothing when the sequence is invalid.
std::optional<std::pair<std::size_t, char32_t>> decode_first(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(0);
    std::size_t length;
    char32_t code;
    char32_t minimum;
    if (lead < 0x80) return std::pair{std::size_t{1}, char32_t{lead}};
    if ((lead & 0xe0) == 0xc0) { length = 2; code = lead & 0x1f; minimum = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; code = lead & 0x0f; minimum = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; code = lead & 0x07; minimum = 0x10000; }
    else return std::nullopt;
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
    return std::pair{length, code};
}

bool valid_utf8(std::string_view text) {
    while (!text.empty()) {
        auto decoded = decode_first(text);
        if (!decoded) return false;
        text.remove_prefix(decoded->first);
    }
    return true;
}

std::optional<std::string> utf8_variable(const TerminalEnvironment& environment, std::string_view name) {
    auto value = environment.variable(name);
    if (!value || !valid_utf8(*value)) return std::nullopt;
    return value;
}

bool directory_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > max_description_size) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.size() > max_description_size) return std::nullopt;
    return bytes;
}

/// The description file for `term`, searched as D/c/term, then D/hex(c)/term.
std::optional<std::filesystem::path> find_file(const std::vector<std::string>& directories, std::string_view term) {
    auto first = decode_first(term);
    if (!first) return std::nullopt;
    std::string character(term.substr(0, first->first));
    char hex[16];
    auto end = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(first->second), 16).ptr;
    std::string hex_name(hex, end);
    for (const auto& directory : directories) {
        std::filesystem::path base(directory);
        if (!directory_exists(base)) continue;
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
    if (auto dirs = utf8_variable(environment, "TERMINFO_DIRS")) {
        std::size_t start = 0;
        while (true) {
            auto colon = dirs->find(':', start);
            auto entry = dirs->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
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
    auto term = utf8_variable(environment, "TERM");
    if (!term) return std::nullopt;
    // A name holding "/" would reach outside the database (an absolute path, or
    // "../" out of a directory); like terminal libraries, treat it as unknown.
    if (!term->empty() && term->find('/') == std::string::npos) {
        if (auto path = find_file(terminal_directories(environment), *term)) {
            if (auto bytes = read_file(*path)) {
                if (auto description = parse_terminal_description(*bytes)) return std::move(*description);
            }
        }
    }
    if (environment.variable("MSYSCON") == "mintty.exe") return cygwin_description();
    return std::nullopt;
}

}  // namespace orrin
