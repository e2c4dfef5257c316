// Boolean checks and what comparisons of pointers and C strings show.
#include "runner/test.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "checks/checks.h"
#include "checks/check_test_support.h"

namespace checks::truth_checks {

using namespace orrin;

struct Stopped {
    std::optional<std::string> message;
    std::string report;
};

Stopped run_captured(const std::function<void()>& check) {
    std::optional<std::string> failed_expectation;
    testing::Captured captured = testing::run_captured([&] {
        ExpectationScope scope;
        check();
        failed_expectation = scope.first_failure();
    });
    return {captured.stop ? captured.stop : failed_expectation, std::move(captured.output)};
}

ORRIN_TEST(text_when_given_else_what_was_expected_with_the_call) {
    const std::optional<int> none;
    const int* no_pointer = nullptr;
    struct Row {
        const char* name;
        std::function<void()> check;
        std::optional<std::string> report;  // from the message on; nothing when it passes
    };
    const Row rows[] = {
        {"assert_true without text", [&] { assert_true(none.has_value()); },
         "expected true, was false\n check: assert_true(none.has_value())\n"},
        {"assert_true with text", [&] { assert_true(none, "a value"); }, "a value\n check: assert_true(none, \"a value\")\n"},
        {"assert_false without text", [&] { assert_false(2 + 2 == 4); },
         "expected false, was true\n check: assert_false(2 + 2 == 4)\n"},
        {"expect_false with text", [&] { expect_false(std::make_unique<int>(1), std::string("owns")); },
         "owns\n check: expect_false(std::make_unique<int>(1), std::string(\"owns\"))\n"},
        {"expect_true without text", [&] { expect_true(no_pointer); },
         "expected true, was false\n check: expect_true(no_pointer)\n"},
        {"assert_true passing", [&] { assert_true(!none); }, std::nullopt},
        {"expect_false passing", [&] { expect_false(no_pointer); }, std::nullopt},
    };
    for (const Row& row : rows) {
        // A context would end up in the messages under test: the row is named in the check.
        const Stopped stopped = run_captured(row.check);
        if (!row.report) {
            expect_eq(stopped.message, std::nullopt, row.name);
            expect_eq(stopped.report, "", row.name);
            continue;
        }
        assert_true(stopped.message, row.name);
        expect_eq(*stopped.message, row.report->substr(0, row.report->find('\n')), row.name);
        expect_contains(stopped.report, ":\n" + *row.report, row.name);
    }
    return {};
}

ORRIN_TEST(character_pointers_show_what_was_compared) {
    const char text[] = "abc";
    const char* pointer = text;
    const std::string copy = "abd";
    // Compared as text with a string: shown as text.
    expect_eq(run_captured([&] { assert_eq(pointer, copy); }).message,
              "assertion `left == right` failed\n  left: \"abc\"\n right: \"abd\"");
    // Compared with another pointer: an address comparison, shown as addresses.
    const void* other = copy.data();
    const std::optional<std::string> message = run_captured([&] { assert_eq(pointer, other); }).message;
    assert_true(message);
    expect_eq(*message, "assertion `left == right` failed\n  left: " + debug_rendering(static_cast<const void*>(text)) +
                            "\n right: " + debug_rendering(other));
    // Text through string_view, as the guidance says.
    expect_eq(run_captured([&] { assert_eq(std::string_view(pointer), "abc"); }).message, std::nullopt);
    return {};
}

}  // namespace checks::truth_checks
