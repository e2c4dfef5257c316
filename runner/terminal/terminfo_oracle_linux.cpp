// Compares the reader and expander with the ncurses terminal library
// (libtinfo, loaded at run time; it is what tput runs) over every compiled
// description in the given directories. For each file it checks the colors
// number, the presence of setaf, setab, sgr0, sgr and op, and the bytes of
// setaf 1, 2, 3 and 6 and of the reset string (sgr0, else sgr, else op): ours
// with padding removed against ncurses' tparm output sent through tputs, as
// tput sends it. Each line of the report reads
//   PATH colors=N|absent setaf=0|1 setab=0|1 reset=sgr0|sgr|op|none bytes=HEX|error
// once from ncurses ("expected") and once from ours ("actual"); --lines
// prints ours for every file on standard output.
// Usage: orrin_terminfo_oracle [--lines] DIRECTORY...
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "runner/terminal/capability_expansion.h"
#include "runner/terminal/terminal_description.h"

namespace {

struct Library {
    int (*setupterm)(const char*, int, int*);
    int (*tigetnum)(const char*);
    char* (*tigetstr)(const char*);
    char* (*tiparm)(const char*, ...);
    int (*tputs)(const char*, int, int (*)(int));
    void* (*set_curterm)(void*);
    int (*del_curterm)(void*);
};

std::string collected;
int collect(int c) {
    collected += static_cast<char>(c);
    return c;
}

template <class F>
bool load(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

std::string hex(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string result;
    for (unsigned char byte : bytes) {
        result += digits[byte >> 4];
        result += digits[byte & 15];
    }
    return result;
}

struct Probe {
    std::string colors = "absent";
    bool setaf = false;
    bool setab = false;
    std::string reset = "none";
    std::string bytes;
    /// Our expansion error, if any.
    std::string error;

    std::string line() const {
        return "colors=" + colors + " setaf=" + (setaf ? "1" : "0") + " setab=" + (setab ? "1" : "0") +
               " reset=" + reset + " bytes=" + bytes;
    }
};

bool present(char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }

std::optional<Probe> ncurses_probe(const Library& library, const std::string& name, int null_descriptor) {
    int status = 0;
    // A hard-copy or generic terminal is refused for screen use yet stays
    // loaded, and tput answers for it; the previous one was deleted, so a
    // loaded description is this file's.
    library.setupterm(name.c_str(), null_descriptor, &status);
    void* loaded = library.set_curterm(nullptr);
    if (loaded == nullptr) return std::nullopt;
    library.set_curterm(loaded);
    Probe probe;
    int colors = library.tigetnum("colors");
    if (colors >= 0) probe.colors = std::to_string(colors);
    char* setaf = library.tigetstr("setaf");
    probe.setaf = present(setaf);
    probe.setab = present(library.tigetstr("setab"));
    char* reset = nullptr;
    for (const char* candidate : {"sgr0", "sgr", "op"}) {
        char* value = library.tigetstr(candidate);
        if (present(value)) {
            reset = value;
            probe.reset = candidate;
            break;
        }
    }
    collected.clear();
    bool ok = true;
    auto send = [&](char* expanded) {
        if (expanded == nullptr) ok = false;
        else library.tputs(expanded, 1, collect);
    };
    if (probe.setaf) {
        for (long colour : {1L, 2L, 3L, 6L}) send(library.tiparm(setaf, colour, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L));
    }
    if (reset) send(library.tiparm(reset, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L, 0L));
    probe.bytes = ok ? hex(collected) : "error";
    library.del_curterm(library.set_curterm(nullptr));
    return probe;
}

std::optional<Probe> our_probe(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto description = orrin::parse_terminal_description(bytes);
    if (!description) return std::nullopt;
    Probe probe;
    if (const auto* colors = description->number_capability("colors")) probe.colors = std::to_string(*colors);
    const auto* setaf = description->string_capability("setaf");
    probe.setaf = setaf != nullptr;
    probe.setab = description->string_capability("setab") != nullptr;
    const std::string* reset = nullptr;
    for (const char* candidate : {"sgr0", "sgr", "op"}) {
        if ((reset = description->string_capability(candidate))) {
            probe.reset = candidate;
            break;
        }
    }
    std::string output;
    bool ok = true;
    auto send = [&](const std::string& capability, std::initializer_list<std::int32_t> parameters) {
        auto expanded = orrin::expand_capability(capability, parameters);
        if (!expanded) {
            ok = false;
            probe.error = expanded.error().message;
        } else {
            output += orrin::remove_padding(*expanded);
        }
    };
    if (setaf) {
        for (std::int32_t colour : {1, 2, 3, 6}) send(*setaf, {colour});
    }
    if (reset) send(*reset, {});
    probe.bytes = ok ? hex(output) : "error";
    return probe;
}

}  // namespace

int main(int argc, char** argv) {
    bool lines = false;
    std::vector<std::string> directories;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--lines") lines = true;
        else directories.push_back(argument);
    }
    void* handle = dlopen("libtinfo.so.6", RTLD_NOW);
    if (handle == nullptr) {
        std::cerr << "cannot load the ncurses terminal library: " << dlerror() << '\n';
        return 1;
    }
    Library library{};
    if (!load(handle, "setupterm", library.setupterm) || !load(handle, "tigetnum", library.tigetnum) ||
        !load(handle, "tigetstr", library.tigetstr) || !load(handle, "tiparm", library.tiparm) ||
        !load(handle, "tputs", library.tputs) || !load(handle, "set_curterm", library.set_curterm) ||
        !load(handle, "del_curterm", library.del_curterm)) {
        std::cerr << "the ncurses terminal library lacks a function\n";
        return 1;
    }
    int null_descriptor = open("/dev/null", O_WRONLY);

    std::size_t compared = 0;
    std::size_t mismatches = 0;
    // Known differences, counted and shown but accepted: ncurses refuses a
    // generic entry (gn) outright, and it drops an unknown %-escape where we
    // refuse the string (also a lone '%' at the end), and it pops 0 from an
    // empty stack where we refuse.
    std::size_t generic_without_colours = 0;
    std::size_t malformed_strings = 0;
    std::set<std::pair<std::uintmax_t, std::uintmax_t>> files;
    for (const auto& directory : directories) {
        std::vector<std::filesystem::path> paths;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(directory, error), end; it != end; it.increment(error)) {
            if (it.depth() == 1 && std::filesystem::is_regular_file(it->path())) paths.push_back(it->path());
        }
        std::sort(paths.begin(), paths.end());
        // ncurses finds a name in TERMINFO before any other directory.
        setenv("TERMINFO", directory.c_str(), 1);
        unsetenv("TERMINFO_DIRS");
        for (const auto& path : paths) {
            auto name = path.filename().string();
            auto expected = ncurses_probe(library, name, null_descriptor);
            auto actual = our_probe(path);
            auto expected_line = expected ? expected->line() : "unreadable";
            auto actual_line = actual ? actual->line() : "unreadable";
            ++compared;
            if (lines) std::cout << path.string() << ' ' << actual_line << '\n';
            if (expected_line == actual_line) continue;
            if (!expected && actual && actual->line() == Probe{}.line()) {
                ++generic_without_colours;
                std::cerr << path.string() << ": refused by ncurses (generic entry); no colour or reset capabilities\n";
            } else if (expected && actual && (actual->error.starts_with("unknown %-escape") ||
                                                   actual->error.starts_with("stack is empty") ||
                                                   actual->error.starts_with("capability string ends after"))) {
                ++malformed_strings;
                std::cerr << path.string() << ": ncurses drops what we refuse: " << actual->error << '\n';
            } else {
                ++mismatches;
                std::cerr << path.string() << "\n  ncurses: " << expected_line << "\n  ours:    " << actual_line << '\n';
            }
        }
    }
    std::cerr << "compared " << compared << " compiled descriptions with the ncurses terminal library: " << mismatches
              << " mismatches; accepted differences: " << generic_without_colours
              << " generic entries ncurses refuses, " << malformed_strings << " malformed strings ncurses expands\n";
    return compared > 0 && mismatches == 0 ? 0 : 1;
}
