/*
 * Turns the text of ORRIN_TEST_REPEAT into a number of attempts and expands the run's test list by
 * it. repeat_tests copies each repeatable test under the names attempt_name builds and notes which
 * counter each new id feeds; count_repeat later adds an outcome to such a counter.
 * split_attempt_name undoes attempt_name, so the two share the separator and have to change
 * together.
 */
#include "runner/execution/repeats.h"

#include <charconv>
#include <limits>

namespace orrin {
namespace {

constexpr std::string_view until_fail_value = "until-fail";
constexpr std::string_view attempt_separator = " #";

// A benchmark is left alone even when it runs as a test.
bool repeats(const TestToRun& test) {
    return test.run_as == RunAs::Test && !is_benchmark(test.entry.body);
}

}  // namespace

std::expected<std::optional<RepeatSetting>, std::string> repeat_setting(const std::optional<std::string>& setting) {
    if (!setting) return std::optional<RepeatSetting>();
    const std::string& text = *setting;
    if (text == until_fail_value) return RepeatSetting{until_fail_attempts, true};
    std::uint32_t count = 0;
    const char* end = text.data() + text.size();
    // from_chars takes neither a sign nor spaces: only digits pass.
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    // The parse has to reach the end of the text: "1.5" reads as 1 but stops at the dot, and
    // 4294967296 gives a range error instead of wrapping.
    if (text.empty() || error != std::errc() || stop != end || count == 0) {
        return std::unexpected("ORRIN_TEST_REPEAT is `" + text + "`, should be a positive integer (up to " +
                               std::to_string(std::numeric_limits<std::uint32_t>::max()) + ") or `until-fail`.");
    }
    // One attempt is an ordinary run: no attempt names, no summary.
    if (count == 1) return std::optional<RepeatSetting>();
    return RepeatSetting{count, false};
}

std::string attempt_name(std::string_view name, std::uint32_t attempt) {
    std::string named(name);
    named += attempt_separator;
    named += std::to_string(attempt);
    return named;
}

std::optional<std::pair<std::string_view, std::uint32_t>> split_attempt_name(std::string_view name) {
    // The last separator counts, since the test's own name may hold one: "a::b #2 #10" splits into
    // "a::b #2" and 10.
    const std::size_t separator = name.rfind(attempt_separator);
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    const std::string_view digits = name.substr(separator + attempt_separator.size());
    std::uint32_t attempt = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, attempt);
    // Only what attempt_name writes: no leading zero, no attempt 0.
    if (digits.empty() || digits.front() == '0' || error != std::errc() || stop != end) return std::nullopt;
    // The name is a view into the caller's text and is valid only as long as that text.
    return std::pair{name.substr(0, separator), attempt};
}

// `attempts` must be at least 1, as repeat_setting ensures: with 0 a repeated test would drop out
// of the list.
RepeatedTests repeat_tests(std::vector<TestToRun>& tests, std::uint32_t attempts, std::uint64_t first_id) {
    RepeatedTests repeated;
    std::vector<TestToRun> expanded;
    for (TestToRun& test : tests) {
        if (!repeats(test)) {
            test.id = first_id++;
            expanded.push_back(std::move(test));
            continue;
        }
        // Kept as an index because `counts` may reallocate while it grows.
        const std::size_t count = repeated.counts.size();
        repeated.counts.push_back(RepeatCount{test.entry.desc.name});
        for (std::uint32_t attempt = 1; attempt <= attempts; ++attempt) {
            // Copied, not moved: the next attempts and their names are still made from `test`.
            TestToRun& copy = expanded.emplace_back(test);
            copy.id = first_id++;
            copy.entry.desc.name = attempt_name(test.entry.desc.name, attempt);
            repeated.count_of_id.emplace(copy.id, count);
        }
    }
    tests = std::move(expanded);
    return repeated;
}

void count_repeat(RepeatCount& count, const TestOutcome& outcome) {
    ++count.attempts;
    if (std::holds_alternative<Passed>(outcome)) ++count.passed;
}

}  // namespace orrin
