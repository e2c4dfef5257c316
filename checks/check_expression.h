#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

// The source text of a failed check's call, shown in its report between the
// message's first line and the rest:
//
//   assertion `left == right` failed
//    check: assert_eq(parsed.count("verbose"), 2)
//     left: 1
//    right: 2
//
// The text is read, when the report is written, from the source file at the
// position std::source_location gives (the compiler's column points at the
// call's opening parenthesis, which tells apart several checks on one line).
// It is shown only when it can be had right: the file is found (as given, or
// under a source root for a relative path), was not modified after the
// program's file, and holds at that position the call of a function named
// assert_* or expect_* whose parentheses close. A check written inside a macro
// of the test's own is located at the macro's name, so it shows nothing.
// Files are read once per process. Off with the other report details
// (show_report_details in runtime/stop.h).

namespace orrin {

/// The call that starts with the parenthesis at `line` and `column` (both from
/// 1) of `source`, from its function's (qualified) name to its closing
/// parenthesis, with each line break and the indentation around it made one
/// space (none next to a parenthesis) and comments left out; nothing when the
/// position does not hold the call of an assert_* or expect_* function.
std::optional<std::string> check_call_text(std::string_view source, unsigned line, unsigned column);

/// The call's text for a check located in `file` (read once, see above).
std::optional<std::string> check_call_text_in_file(std::string_view file, unsigned line, unsigned column);

/// `message` with the line " check: CALL" after its first line when the
/// check's call text can be had and report details are shown; `message` otherwise.
std::string with_check_source(std::string message, const std::source_location& location);

}  // namespace orrin
