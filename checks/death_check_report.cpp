/*
 * Turns the expectation and the outcome of a death check into a verdict and into the text of its
 * failure report. The verdict needs both the right end and the text asked for on standard error.
 * The message builds its expected and actual lines from the two describing functions, then adds
 * the child's standard error, shortened first and indented afterwards, so that the limit counts
 * the child's bytes and not the indentation. No state is kept between calls.
 */
#include "checks/death_check_report.h"

#include "runtime/debug_text.h"

namespace orrin::detail {
namespace {

std::string describe_signal_number(int signal) {
    return "signal " + std::to_string(signal) + " (" + describe_signal(signal) + ")";
}

// No text asked for counts as found, so a false result means that `part` holds a value and may be
// dereferenced.
bool contains(std::string_view text, const std::optional<std::string>& part) {
    return !part || text.find(*part) != std::string_view::npos;
}

/// Moves a cut back off the middle of a UTF-8 sequence.
std::size_t character_boundary(std::string_view text, std::size_t cut) {
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

/// The text cut to at most shown_stderr_limit bytes, its first and last half kept.
std::string shortened(std::string_view text) {
    if (text.size() <= shown_stderr_limit) return std::string(text);
    // Both cuts only move back, so the head stays within its half while the tail may grow past its
    // own. For 12001 bytes of ASCII, head is 4096 and tail is 7905, which leaves out 3809.
    const std::size_t head = character_boundary(text, shown_stderr_limit / 2);
    const std::size_t tail = character_boundary(text, text.size() - shown_stderr_limit / 2);
    std::string result(text.substr(0, head));
    // The marker needs a line of its own, even when the head stops in mid-line.
    if (!result.ends_with('\n')) result += '\n';
    result += "[... " + std::to_string(tail - head) + " bytes left out ...]\n";
    result += text.substr(tail);
    return result;
}

/// Each line indented by three spaces.
std::string indented(std::string_view text) {
    std::string result;
    // The line break goes before each line, so the result continues the caller's heading and a
    // final newline in the text adds no blank line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        result += "\n   ";
        result += text.substr(0, end);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

}  // namespace

std::string describe_death_expectation(const DeathExpectation& expected) {
    std::string text;
    switch (expected.kind()) {
        case DeathExpectation::Kind::ExitStatus: text = "exits with status " + std::to_string(expected.number()); break;
        case DeathExpectation::Kind::Signal: text = "killed by " + describe_signal_number(expected.number()); break;
        case DeathExpectation::Kind::AnySignal: text = "killed by a signal"; break;
    }
    if (expected.stderr_contains()) text += ", standard error containing " + debug_quoted(*expected.stderr_contains());
    return text;
}

std::string describe_death_check_end(const DeathCheckEnd& end) {
    // One overload per kind of end: std::visit does not compile for an alternative that no
    // overload accepts.
    struct Describe {
        std::string operator()(const ExitedWith& exited) const {
            return "exited with status " + std::to_string(exited.status);
        }
        std::string operator()(const KilledBy& killed) const { return "killed by " + describe_signal_number(killed.signal); }
        std::string operator()(const ReturnedNormally&) const { return "did not end: returned normally"; }
        std::string operator()(const Threw& threw) const { return "did not end: threw " + threw.what; }
        std::string operator()(const NotReached& not_reached) const {
            if (not_reached.why == ChildReport::NoSuchTest) {
                return "not run: the child process found no test of this name";
            }
            return "not run: the test's body ended before this death check in the child process";
        }
    };
    return std::visit(Describe{}, end);
}

bool death_expectation_met(const DeathExpectation& expected, const DeathCheckEnd& end, std::string_view err) {
    // Returning, throwing and not being reached match neither branch below, so they fail even an
    // expected status of 0 or any signal.
    bool ended_as_expected = false;
    if (const auto* exited = std::get_if<ExitedWith>(&end)) {
        ended_as_expected = expected.kind() == DeathExpectation::Kind::ExitStatus && exited->status == expected.number();
    } else if (const auto* killed = std::get_if<KilledBy>(&end)) {
        ended_as_expected = expected.kind() == DeathExpectation::Kind::AnySignal ||
                            (expected.kind() == DeathExpectation::Kind::Signal && killed->signal == expected.number());
    }
    return ended_as_expected && contains(err, expected.stderr_contains());
}

std::string death_check_message(const DeathExpectation& expected, const DeathCheckEnd& end, std::string_view err) {
    std::string actual = describe_death_check_end(end);
    // The end may be the right one with only the text missing; this addition then shows why the
    // check failed.
    if (!contains(err, expected.stderr_contains())) {
        actual += ", standard error without " + debug_quoted(*expected.stderr_contains());
    }
    std::string message = "assertion `dies` failed\n expected: " + describe_death_expectation(expected) +
                          "\n   actual: " + actual + "\n standard error:";
    if (err.empty()) return message + " empty";
    return message + indented(shortened(err));
}

}  // namespace orrin::detail
