#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "../runtime/stop.h"
#include "skip.h"

// Testing a check helper of one's own: run a piece of code and get the
// message of the first check it fails, with nothing reported and the
// surrounding test untouched.
//
//   void assert_sorted(const std::vector<int>& values);  // the helper under test
//
//   ORRIN_TEST(assert_sorted_names_the_first_pair_out_of_order) {
//       const auto failure = orrin::check_failure_of([] { assert_sorted({1, 3, 2}); });
//       orrin::assert_eq(failure, std::optional<std::string>("3 comes before 2"));
//       return {};
//   }
//
// The first failed check, assertion or expectation, ends the captured code;
// its message carries the live contexts ("context: ..." lines) as a report
// would. A skip or any other exception goes on as it would without the helper.

namespace orrin {

namespace detail {

/// The stop a failed check raises while a capture is active on its thread.
class CapturedCheckFailure : public Stop {
public:
    CapturedCheckFailure(std::string message, std::source_location location) : Stop(std::move(message), location) {}
};

/// While one lives, failed checks on the calling thread raise
/// CapturedCheckFailure without writing a report.
class FailureCapture {
public:
    FailureCapture();
    ~FailureCapture();
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;

private:
    bool enclosing_;
};

/// True while a FailureCapture lives on the calling thread.
bool capturing_check_failures();

}  // namespace detail

/// The message of the first check that `code()` fails, or nothing when it
/// fails none. Nothing is reported and the calling test is not failed.
template <class F>
std::optional<std::string> check_failure_of(F&& code) {
    detail::FailureCapture capture;
    try {
        std::forward<F>(code)();
    } catch (const detail::CapturedCheckFailure& failure) {
        return failure.message();
    }
    return std::nullopt;
}

/// The message of the first stop `code()` raises, a failed check or a stop of
/// the code under test itself (raise_stop, value_or_stop, checked_add, ...),
/// or nothing when it raises none: for code whose contract is to stop. A
/// failed check is not reported; a stop that reports itself as it is raised
/// leaves its report in the test's output, and the test is not failed. A skip
/// or any other exception goes on.
template <class F>
std::optional<std::string> stop_of(F&& code) {
    detail::FailureCapture capture;
    try {
        std::forward<F>(code)();
    } catch (const detail::CapturedCheckFailure& failure) {
        return failure.message();
    } catch (const TestSkipped&) {
        throw;
    } catch (const Stop& stop) {
        return stop.message();
    }
    return std::nullopt;
}

}  // namespace orrin
