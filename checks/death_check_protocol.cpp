/*
 * Writes and reads the text that passes between a death check and its child process. Towards the
 * child goes a marker in the environment, which the child parses to learn its test and ordinal;
 * back comes a report line on standard error together with a reserved exit status. read_child
 * believes a report only if both agree, and otherwise returns the process's own end.
 */
#include "checks/death_check_protocol.h"

#include <charconv>

namespace orrin::detail {
namespace {

// Begins with a line break so that the report gets its own line even when the callable left one
// unfinished.
constexpr std::string_view report_prefix = "\nORRIN_INTERNAL_DEATH_CHECK_END ";

// Indexed by ChildReport in both directions, so the order has to match the enumerators.
constexpr std::string_view report_words[] = {"returned", "threw", "not-reached", "no-such-test"};

/// Keeps a fatal signal's default action in the child and skips the leak check
/// at exit: the callable ends the process halfway through a test.
constexpr std::string_view sanitizer_additions = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";

std::string with_additions(std::string_view name, std::string_view value) {
    std::string entry(name);
    entry += '=';
    entry += value;
    // The additions follow the parent's options, because a sanitizer lets a later setting override
    // an earlier one.
    if (!value.empty()) entry += ':';
    entry += sanitizer_additions;
    if (name == "ASAN_OPTIONS") entry += ":detect_leaks=0";
    return entry;
}

}  // namespace

std::string format_death_check_marker(const DeathCheckMarker& marker) {
    return std::to_string(marker.ordinal) + ":" + marker.test_name;
}

std::optional<DeathCheckMarker> parse_death_check_marker(std::string_view text) {
    // The first colon separates, so names may hold colons: "2:a::b" gives ordinal 2 and name
    // "a::b".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    DeathCheckMarker marker;
    const char* const end = text.data() + colon;
    const auto [stopped, error] = std::from_chars(text.data(), end, marker.ordinal);
    // Comparing `stopped` with `end` refuses trailing characters, as in "2x:name".
    if (error != std::errc() || stopped != end || marker.ordinal == 0 || text.front() == '+') return std::nullopt;
    marker.test_name = std::string(text.substr(colon + 1));
    return marker;
}

std::vector<std::string> death_check_environment(const std::vector<std::string>& parent,
                                                 const DeathCheckMarker& marker) {
    std::vector<std::string> environment;
    bool asan_seen = false;
    bool tsan_seen = false;
    for (const std::string& entry : parent) {
        const std::string_view text = entry;
        if (text.starts_with(internal_variable_prefix)) continue;
        const std::size_t equals = text.find('=');
        // Without an equals sign substr takes the whole entry as the name.
        const std::string_view name = text.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? "" : text.substr(equals + 1);
        if (name == "ASAN_OPTIONS" || name == "TSAN_OPTIONS") {
            (name == "ASAN_OPTIONS" ? asan_seen : tsan_seen) = true;
            environment.push_back(with_additions(name, value));
            continue;
        }
        environment.push_back(entry);
    }
    if (!asan_seen) environment.push_back(with_additions("ASAN_OPTIONS", ""));
    if (!tsan_seen) environment.push_back(with_additions("TSAN_OPTIONS", ""));
    environment.push_back(std::string(death_check_variable) + "=" + format_death_check_marker(marker));
    return environment;
}

std::string child_report_line(ChildReport report, std::string_view detail) {
    std::string line(report_prefix);
    line += report_words[static_cast<std::size_t>(report)];
    if (!detail.empty()) {
        line += ' ';
        line += detail;
    }
    line += '\n';
    return line;
}

ReadChild read_child(const ChildEnd& end, std::string err) {
    const auto* exited = std::get_if<ExitedWith>(&end);
    // The last occurrence counts, since the callable may have printed the same prefix earlier.
    const std::size_t start = err.rfind(report_prefix);
    // The order matters: err.back() needs a non-empty string, which a found prefix guarantees.
    if (exited == nullptr || exited->status != death_check_child_status || start == std::string::npos ||
        err.back() != '\n') {
        return {std::visit([](const auto& ended) -> DeathCheckEnd { return ended; }, end), std::move(err)};
    }
    std::string_view line = std::string_view(err).substr(start + report_prefix.size());
    line.remove_suffix(1);
    // Further lines after the report mean that it was not the last thing written, so it does not
    // count.
    if (line.find('\n') != std::string_view::npos) return {*exited, std::move(err)};
    std::optional<DeathCheckEnd> read;
    for (std::size_t index = 0; index < std::size(report_words); ++index) {
        const std::string_view word = report_words[index];
        if (!line.starts_with(word)) continue;
        std::string_view detail = line.substr(word.size());
        // A word must end at a space or at the line's end, so "returnedx" does not pass for
        // "returned".
        if (!detail.empty() && detail.front() != ' ') continue;
        if (!detail.empty()) detail.remove_prefix(1);
        switch (static_cast<ChildReport>(index)) {
            case ChildReport::Returned: read = ReturnedNormally{}; break;
            case ChildReport::Threw: read = Threw{std::string(detail)}; break;
            case ChildReport::NotReached: read = NotReached{ChildReport::NotReached}; break;
            case ChildReport::NoSuchTest: read = NotReached{ChildReport::NoSuchTest}; break;
        }
    }
    if (!read) return {*exited, std::move(err)};
    // Removes the prefix's leading line break too, leaving the callable's own output.
    err.erase(start);
    return {std::move(*read), std::move(err)};
}

}  // namespace orrin::detail
