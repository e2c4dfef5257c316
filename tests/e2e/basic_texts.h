/*
 * Builds the expected texts from which end-to-end tests assemble whole reports and logs. An output
 * string fills the body of a test's block, while a message string holds a should-panic verdict
 * alone, so that the pretty report can put `note: ` before it and the log can quote it bare.
 * Constants initialised from these in an including file may rely on them being ready, since they
 * are defined earlier there.
 */
#pragma once

#include <string>

#include "tests/fixtures/fixture_texts.h"

// What fixture_basic's tests leave in their captured output and messages, as
// the reports show them (positions as placeholders for expand_positions).
namespace orrin::e2e::basic_texts {

inline const std::string note_line =
    "note: run with `ORRIN_BACKTRACE=1` environment variable to display a backtrace\n";

inline const std::string alpha_upper_output = "upper\nError: Alpha failed\n";
inline const std::string alpha_lower_output = "lower\nError: alpha failed\n";
// The backtrace note stays out: the caller appends note_line where a report shows it, as the
// serial run does for this panic and not for mismatch_output.
inline const std::string fails_check_output =
    "before check\n"
    "\nthread 'basic::fails_check' (TID) panicked at tests/fixtures/fixture_basic.cpp:{line:assert_eq(2 + 2, 5}:COL:\n"
    "assertion `left == right` failed: sum\n"
    " check: orrin::assert_eq(2 + 2, 5, \"sum\")\n"
    "  left: 4\n"
    " right: 5\n";
inline const std::string returned_error_output =
    "Error: disk \"full\"\n\nCaused by:\n    0: cause one\n    1: cause\n       two\n";
inline const std::string markup_output = std::string(fixture_texts::markup) + "Error: markup\n";
inline const std::string odd_bytes_output = std::string(fixture_texts::odd_bytes_shown) + "Error: odd\n";
inline const std::string mismatch_output =
    "\nthread 'basic::should_fail_mismatch' (TID) panicked at "
    "tests/fixtures/fixture_basic.cpp:{line:assert_true(false}:COL:\n"
    "other \"message\"\n"
    " check: orrin::assert_true(false, \"other \\\"message\\\"\")\n";
inline const std::string mismatch_message =
    "panic did not contain expected string\n"
    "      panic message: \"other \\\"message\\\"\"\n"
    " expected substring: \"expected \\\"text\\\"\"";
inline const std::string no_panic_message =
    "test did not panic as expected at tests/fixtures/fixture_basic.cpp:{pos:should_fail_no_panic}";
inline const std::string ignore_reason(fixture_texts::ignore_reason);

}  // namespace orrin::e2e::basic_texts
