#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "checks/checks.h"
#include "runtime/capture.h"

namespace orrin {
namespace {

/// Runs `code` with its output captured: the stop's message (or nothing) and
/// what was written meanwhile.
struct Captured {
    std::optional<std::string> stop;
    std::string output;
};
template <class F>
Captured run_captured(F&& code) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    Captured captured;
    try {
        code();
    } catch (const Stop& stop) {
        captured.stop = stop.message();
    }
    set_capture_target(nullptr);
    captured.output = buffer->contents();
    return captured;
}

TEST(CheckGaps, ThrowsAnythingAndFalse) {
    struct Row {
        const char* name;
        std::function<void()> check;
        std::optional<std::string> stop;
    };
    const Row rows[] = {
        {"throws an int", [] { assert_throws([] { throw 7; }); }, std::nullopt},
        {"throws a runtime_error", [] { assert_throws([] { throw std::runtime_error("x"); }); }, std::nullopt},
        {"throws nothing", [] { assert_throws([] {}); }, "assertion `throws an exception` failed\n thrown: nothing"},
        {"typed form still chooses the type",
         [] { assert_throws<std::out_of_range>([] { throw std::invalid_argument("stoi"); }); },
         "assertion `throws std::out_of_range` failed\n thrown: std::invalid_argument: \"stoi\""},
        {"false holds", [] { assert_false(false, "never"); }, std::nullopt},
        {"false fails", [] { assert_false(true, "the queue was drained"); }, "the queue was drained"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run_captured(row.check).stop, row.stop);
    }
}

TEST(CheckGaps, ExpectFormsRecordAndGoOn) {
    const Captured captured = run_captured([] {
        ExpectationScope expectations;
        expect_throws([] {});
        expect_false(true, "second");
        EXPECT_EQ(expectations.first_failure(),
                  std::optional<std::string>("assertion `throws an exception` failed\n thrown: nothing"));
    });
    EXPECT_EQ(captured.stop, std::nullopt);
    EXPECT_NE(captured.output.find("second"), std::string::npos);
}

TEST(CheckFailureOf, ReturnsTheFirstFailureAndReportsNothing) {
    struct Row {
        const char* name;
        std::function<void()> code;
        std::optional<std::string> failure;
    };
    const Row rows[] = {
        {"passing code", [] { assert_eq(1, 1); }, std::nullopt},
        {"failed assertion", [] { assert_eq(1, 2); },
         "assertion `left == right` failed\n  left: 1\n right: 2"},
        {"failed expectation ends the code",
         [] {
             expect_true(false, "first");
             expect_true(false, "second");
         },
         "first"},
        {"contexts are part of the message",
         [] {
             auto _ = context("row ", 3);
             assert_true(false, "odd");
         },
         "odd\ncontext: row 3"},
        {"failed assertion under a tear-down's record", [] {
             AssertionsRecord recording;
             assert_true(false, "in tear-down");
         },
         "in tear-down"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<std::string> failure;
        const Captured captured = run_captured([&] {
            ExpectationScope surrounding;
            failure = check_failure_of(row.code);
            EXPECT_EQ(surrounding.first_failure(), std::nullopt);
        });
        EXPECT_EQ(failure, row.failure);
        EXPECT_EQ(captured.stop, std::nullopt);
        EXPECT_EQ(captured.output, "");
    }
}

TEST(CheckFailureOf, EndsWithItsScopeAndLetsSkipsThrough) {
    const Captured after = run_captured([] {
        static_cast<void>(check_failure_of([] {}));
        assert_true(false, "reported again");
    });
    EXPECT_EQ(after.stop, std::optional<std::string>("reported again"));
    EXPECT_NE(after.output.find("reported again"), std::string::npos);

    bool skipped = false;
    try {
        static_cast<void>(check_failure_of([] { skip("no device"); }));
    } catch (const TestSkipped& skip) {
        skipped = skip.reason() == "no device";
    }
    EXPECT_TRUE(skipped);
}

}  // namespace
}  // namespace orrin
