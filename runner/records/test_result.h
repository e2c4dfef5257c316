#pragma once

#include <string_view>

#include "../../checks/check_failure.h"
#include "../../checks/skip.h"
#include "../../runtime/error_value.h"
#include "test_entry.h"

namespace orrin {

/// The failure text of a test body that returned an error.
inline constexpr std::string_view returned_error_failure_text =
    "the test returned a termination value with a non-zero status code (1) which indicates a failure";

/// Writes "Error: " + the error's debug rendering + "\n" in one write, into the
/// calling thread's capture target when it has one, else to standard error.
/// Write failures are ignored.
void report_returned_error(const ErrorValue& error);

/// Turns a test's returned result into pass or the failure text.
inline TestResult test_result_from(const Result<void>& result) {
    if (result) return {};
    report_returned_error(result.error());
    return std::unexpected(std::string(returned_error_failure_text));
}

/// `body_result`, unless an expectation of `expectations` failed: then a
/// failure whose text is the first failed expectation's message.
inline TestResult with_expectations(const ExpectationScope& expectations, TestResult body_result) {
    if (const auto& failure = expectations.first_failure()) return std::unexpected(*failure);
    return body_result;
}

/// The registered body of a test function that returns Result<void>. A test
/// whose expectations failed fails with the first one's message.
template <Result<void> (*Test)()>
TestResult test_result_wrapper() {
    ExpectationScope expectations;
    try {
        return with_expectations(expectations, test_result_from(Test()));
    } catch (const TestSkipped&) {
        // A skip does not hide an expectation that already failed.
        if (const auto& failure = expectations.first_failure()) return std::unexpected(*failure);
        throw;
    }
}

/// The registered body of a benchmark function that returns Result<void>.
template <Result<void> (*Bench)(BenchTimer&)>
TestResult bench_result_wrapper(BenchTimer& timer) {
    ExpectationScope expectations;
    return with_expectations(expectations, test_result_from(Bench(timer)));
}

}  // namespace orrin
