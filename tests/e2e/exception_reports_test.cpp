// Exceptions that did not come from a check: a std::exception's report shows
// its what() text, the text that should-fail expectations match; a value of
// another type is reported by its type.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/basic_texts.h"
#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

constexpr const char* fixture_exceptions = ORRIN_E2E_FIXTURE_EXCEPTIONS;
constexpr const char* exceptions_source = "tests/fixtures/fixture_exceptions.cpp";

std::string block(const std::string& name, const std::string& output) {
    return "---- " + name + " stdout ----\n" + output + "\n";
}

std::string unknown_location_report(const std::string& thread, const std::string& message) {
    return "\nthread '" + thread + "' (TID) panicked at <unknown location>:\n" + message + "\n";
}

TEST(ExceptionReports, AnEscapingExceptionIsReportedWithTheTextShouldFailMatches) {
    // The report names the type; the message should_fail matches stays the what() text.
    const std::string thrown_runtime_error = "\n thrown: std::runtime_error";
    const std::string by_type_message =
        "panic did not contain expected string\n"
        "      panic message: \"bad thing happened\"\n"
        " expected substring: \"runtime_error\"";
    check_run({fixture_exceptions, {"--test-threads=1"}, {}},
              {"\nrunning 4 tests\n"
               "test exceptions::runtime_error ... FAILED\n"
               "test exceptions::runtime_error_expected - should panic ... ok\n"
               "test exceptions::runtime_error_expected_by_type - should panic ... FAILED\n"
               "test exceptions::thrown_int ... FAILED\n"
               "\nfailures:\n\n" +
                   block("exceptions::runtime_error",
                         unknown_location_report("exceptions::runtime_error", "bad thing happened" + thrown_runtime_error) +
                             basic_texts::note_line) +
                   block("exceptions::runtime_error_expected_by_type",
                         unknown_location_report("exceptions::runtime_error_expected_by_type",
                                                 "bad thing happened" + thrown_runtime_error) +
                             "note: " + by_type_message) +
                   block("exceptions::thrown_int",
                         unknown_location_report("exceptions::thrown_int", "exception of type `int`")) +
                   "\nfailures:\n"
                   "    exceptions::runtime_error\n"
                   "    exceptions::runtime_error_expected_by_type\n"
                   "    exceptions::thrown_int\n"
                   "\ntest result: FAILED. 1 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; "
                   "finished in S.SSs\n\n",
               "", 101},
              exceptions_source);
}

}  // namespace
}  // namespace orrin::e2e
