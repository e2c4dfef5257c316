/*
 * Exercises the throwing checks that name no exception type, the false checks, and
 * check_failure_of, which runs code and hands its first failure back as a value. Code that is
 * meant to fail runs inside run_captured, so its stop and its report land in a Captured instead of
 * failing the test, and the test compares them afterwards from outside. Expectations do not stop,
 * so their failures are read from an ExpectationScope opened inside the captured code.
 */
#include "runner/test.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "checks/checks.h"
#include "checks/check_test_support.h"
#include "checks/failure_capture.h"

namespace checks::checks_gaps {

using namespace orrin;

using testing::Captured;
using testing::run_captured;

ORRIN_TEST(throws_anything_and_false) {
    struct Row {
        const char* name;
        std::function<void()> check;
        // The message the check has to stop with, or nullopt for a row whose check passes.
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
        // A context would end up in the messages under test: the row is named in the check.
        expect_eq(run_captured(row.check).stop, row.stop, row.name);
    }
    return {};
}

ORRIN_TEST(expect_forms_record_and_go_on) {
    std::optional<std::string> first_failure;
    const Captured captured = run_captured([&] {
        // Both deliberate failures are recorded here. The first one has to be read while the scope
        // is alive, so it is copied out from inside the lambda.
        ExpectationScope expectations;
        expect_throws([] {});
        expect_false(true, "second");
        first_failure = expectations.first_failure();
    });
    expect_eq(first_failure, std::optional<std::string>("assertion `throws an exception` failed\n thrown: nothing"));
    expect_eq(captured.stop, std::nullopt);
    // The result holds the first message alone, but a later failure is still written to the
    // output.
    expect_contains(captured.output, "second");
    return {};
}

ORRIN_TEST(check_failure_of_returns_the_first_failure_and_reports_nothing) {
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
             // The context needs a named variable: a temporary would end with this statement, and
             // the message would lack its "context: row 3" line.
             auto _ = context("row ", 3);
             assert_true(false, "odd");
         },
         "odd\ncontext: row 3"},
        {"failed assertion under a tear-down's record", [] {
             // With this alive an assertion records instead of stopping, and check_failure_of has
             // to return that failure all the same.
             AssertionsRecord recording;
             assert_true(false, "in tear-down");
         },
         "in tear-down"},
    };
    for (const Row& row : rows) {
        std::optional<std::string> failure;
        std::optional<std::string> surrounding_failure;
        const Captured captured = run_captured([&] {
            // Shows that nothing leaks outwards: for the row expecting "first", `failure` holds
            // "first" while this scope stays empty, nothing stops and no output is written.
            ExpectationScope surrounding;
            failure = check_failure_of(row.code);
            surrounding_failure = surrounding.first_failure();
        });
        expect_eq(failure, row.failure, row.name);
        expect_eq(surrounding_failure, std::nullopt, row.name);
        expect_eq(captured.stop, std::nullopt, row.name);
        expect_eq(captured.output, "", row.name);
    }
    return {};
}

ORRIN_TEST(check_failure_of_ends_with_its_scope_and_lets_skips_through) {
    const Captured after = run_captured([] {
        // Runs to its end first, so the assertion after it shows that failures are reported again
        // once the call is over.
        static_cast<void>(check_failure_of([] {}));
        assert_true(false, "reported again");
    });
    expect_eq(after.stop, std::optional<std::string>("reported again"));
    expect_contains(after.output, "reported again");

    bool skipped = false;
    try {
        // A skip travels as a TestSkipped exception and is no failure, so it has to pass through
        // check_failure_of; if it were swallowed, `skipped` would stay false.
        static_cast<void>(check_failure_of([] { skip("no device"); }));
    } catch (const TestSkipped& skip) {
        skipped = skip.reason() == "no device";
    }
    expect_true(skipped);
    return {};
}

}  // namespace checks::checks_gaps
