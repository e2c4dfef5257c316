// Boolean checks and what comparisons of pointers and C strings show.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "checks/checks.h"
#include "runtime/capture.h"

namespace orrin {
namespace {

struct Stopped {
    std::optional<std::string> message;
    std::string report;
};

Stopped run_captured(const std::function<void()>& check) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    Stopped stopped;
    try {
        ExpectationScope scope;
        check();
        stopped.message = scope.first_failure();
    } catch (const Stop& stop) {
        stopped.message = stop.message();
    }
    set_capture_target(nullptr);
    stopped.report = buffer->contents();
    return stopped;
}

TEST(TruthCheckTest, TextWhenGivenElseWhatWasExpectedWithTheCall) {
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
        SCOPED_TRACE(row.name);
        const Stopped stopped = run_captured(row.check);
        if (!row.report) {
            EXPECT_EQ(stopped.message, std::nullopt);
            EXPECT_EQ(stopped.report, "");
            continue;
        }
        ASSERT_TRUE(stopped.message);
        EXPECT_EQ(*stopped.message, row.report->substr(0, row.report->find('\n')));
        EXPECT_NE(stopped.report.find(":\n" + *row.report), std::string::npos) << stopped.report;
    }
}

TEST(PointerCheckTest, CharacterPointersShowWhatWasCompared) {
    const char text[] = "abc";
    const char* pointer = text;
    const std::string copy = "abd";
    // Compared as text with a string: shown as text.
    EXPECT_EQ(run_captured([&] { assert_eq(pointer, copy); }).message,
              "assertion `left == right` failed\n  left: \"abc\"\n right: \"abd\"");
    // Compared with another pointer: an address comparison, shown as addresses.
    const void* other = copy.data();
    const std::optional<std::string> message = run_captured([&] { assert_eq(pointer, other); }).message;
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "assertion `left == right` failed\n  left: " + debug_rendering(static_cast<const void*>(text)) +
                            "\n right: " + debug_rendering(other));
    // Text through string_view, as the guidance says.
    EXPECT_EQ(run_captured([&] { assert_eq(std::string_view(pointer), "abc"); }).message, std::nullopt);
}

}  // namespace
}  // namespace orrin
