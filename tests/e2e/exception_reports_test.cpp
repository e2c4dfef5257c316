// Exceptions that did not come from a check: a std::exception's report shows
// its what() text, the text that should-fail expectations match, then its type
// and where it was thrown; a value of another type is reported by its type and
// where it was thrown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/basic_texts.h"
#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

// Runs the exceptions fixture as a separate program and compares its whole output with texts put
// together here. The small builders nest: a site line ends a message, the message goes into a
// located report, and the report into a test's output block, which check_run then compares. One
// test runs several failures together to pin the text that should-panic matching sees; the other
// runs one failure per process, for different ways an exception can be thrown, rethrown or passed
// on.
constexpr const char* fixture_exceptions = ORRIN_E2E_FIXTURE_EXCEPTIONS;
constexpr const char* exceptions_source = "tests/fixtures/fixture_exceptions.cpp";
constexpr const char* helper_source = "tests/fixtures/fixture_exceptions_helper.cpp";
// Feeds the filtered-out count: an --exact run of one test leaves 10 - 1 = 9. It must follow the
// number of tests in the fixture, as must the literal 6 further down (4 run, 6 filtered out).
constexpr int fixture_test_count = 10;

std::string block(const std::string& name, const std::string& output) {
    // A report ends in its own line feed, so the one added here leaves an empty line before the
    // next block; an output without a final line feed gets no empty line.
    return "---- " + name + " stdout ----\n" + output + "\n";
}

std::string unknown_location_report(const std::string& thread, const std::string& message) {
    return "\nthread '" + thread + "' (TID) panicked at <unknown location>:\n" + message + "\n";
}

/// The line that locates a throw, at the line of `source` that holds `marker`.
std::string site(const std::string& source, const std::string& marker) {
    // Expanded here rather than left to check_run, which looks up every placeholder in a single
    // source: a throw in the helper file would otherwise be sought in exceptions_source. A marker
    // that is not found becomes a `<no line with ...>` text, so the comparison fails and names it.
    return "\n     at: " + source + ":" + expand_positions("{line:" + marker + "}", source);
}

TEST(ExceptionReports, AnEscapingExceptionIsReportedWithTheTextShouldFailMatches) {
    // The report names the type; the message should_fail matches stays the what() text.
    const std::string thrown_runtime_error = "\n thrown: std::runtime_error";
    // The type's name stands only in the `thrown:` line, not in the what() text, so the expected
    // substring `runtime_error` has to be missed.
    const std::string by_type_message =
        "panic did not contain expected string\n"
        "      panic message: \"bad thing happened\"\n"
        " expected substring: \"runtime_error\"";
    // The filters match parts of names, so `runtime_error` selects three tests and `thrown_int`
    // the fourth. note_line is expected only after the first failure of the run, hence in the
    // first block alone.
    check_run({fixture_exceptions, {"--test-threads=1", "runtime_error", "thrown_int"}, {}},
              {"\nrunning 4 tests\n"
               "test exceptions::runtime_error ... FAILED\n"
               "test exceptions::runtime_error_expected - should panic ... ok\n"
               "test exceptions::runtime_error_expected_by_type - should panic ... FAILED\n"
               "test exceptions::thrown_int ... FAILED\n"
               "\nfailures:\n\n" +
                   block("exceptions::runtime_error",
                         unknown_location_report("exceptions::runtime_error",
                                                 "bad thing happened" + thrown_runtime_error +
                                                     site(exceptions_source, "// body throw")) +
                             basic_texts::note_line) +
                   block("exceptions::runtime_error_expected_by_type",
                         unknown_location_report("exceptions::runtime_error_expected_by_type",
                                                 "bad thing happened" + thrown_runtime_error +
                                                     site(exceptions_source, "// expected by type")) +
                             "note: " + by_type_message) +
                   block("exceptions::thrown_int",
                         unknown_location_report("exceptions::thrown_int",
                                                 "exception of type `int`" + site(exceptions_source, "// int throw"))) +
                   "\nfailures:\n"
                   "    exceptions::runtime_error\n"
                   "    exceptions::runtime_error_expected_by_type\n"
                   "    exceptions::thrown_int\n"
                   "\ntest result: FAILED. 1 passed; 3 failed; 0 ignored; 0 measured; 6 filtered out; "
                   "finished in S.SSs\n\n",
               "", 101},
              exceptions_source);
}

TEST(ExceptionReports, TheReportSaysWhereTheEscapingExceptionWasThrown) {
    struct Row {
        std::string test;
        std::string message;  // with the type's line, and the site's when it is known
    };
    // A rethrown exception keeps the site of its first throw, while one thrown after another was
    // caught shows its own.
    const std::vector<Row> rows = {
        {"runtime_error", "bad thing happened\n thrown: std::runtime_error" + site(exceptions_source, "// body throw")},
        {"thrown_by_a_helper",
         "not a digit: x\n thrown: std::invalid_argument" + site(helper_source, "// helper throw")},
        // The standard library threw it: the site is the test's call.
        {"index_past_the_end",
         "vector::_M_range_check: __n (which is 5) >= this->size() (which is 3)\n thrown: std::out_of_range" +
             site(exceptions_source, "// at call")},
        {"rethrown", "first\n thrown: std::out_of_range" + site(exceptions_source, "// first throw")},
        {"caught_then_another_escapes",
         "escapes\n thrown: std::length_error" + site(exceptions_source, "// second throw")},
        {"rethrown_from_another_thread",
         "elsewhere\n thrown: std::domain_error" + site(exceptions_source, "// thread throw")},
        // Never thrown, so nowhere to show.
        {"made_never_thrown", "made\n thrown: std::runtime_error"},
        {"thrown_int", "exception of type `int`" + site(exceptions_source, "// int throw")},
    };
    // One process per row makes every row the first failure of its run, so each block ends in
    // note_line.
    for (const Row& row : rows) {
        const std::string name = "exceptions::" + row.test;
        SCOPED_TRACE(name);
        check_run({fixture_exceptions, {"--exact", name}, {}},
                  {"\nrunning 1 test\n"
                   "test " + name + " ... FAILED\n"
                   "\nfailures:\n\n" +
                       block(name, unknown_location_report(name, row.message) + basic_texts::note_line) +
                       "\nfailures:\n    " + name + "\n" +
                       "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; " +
                       std::to_string(fixture_test_count - 1) + " filtered out; finished in S.SSs\n\n",
                   "", 101},
                  exceptions_source);
    }
}

}  // namespace
}  // namespace orrin::e2e
