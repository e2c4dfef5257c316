/*
 * Builds the message texts shared by the check templates. Nothing here decides whether a check
 * failed or reports it: callers pass the returned string on to fail_check or stop_check.
 */
#include "checks/checks.h"

namespace orrin {

std::string equality_check_message(std::string_view op, std::string_view left, std::string_view right,
                                   std::optional<std::string_view> explanation) {
    std::string message = "assertion `left ";
    message += op;
    message += " right` failed";
    if (explanation) {
        message += ": ";
        message += *explanation;
    }
    // The uneven leading spaces line up the two colons, so the values 3 and 4 show as "  left: 3"
    // above " right: 4".
    message += "\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    return message;
}

namespace check_detail {

// A given explanation replaces the default text, even when it is empty, whereas
// equality_check_message appends it.
std::string truth_message(bool expected, std::optional<std::string_view> explanation) {
    if (explanation) return std::string(*explanation);
    return expected ? "expected true, was false" : "expected false, was true";
}

}  // namespace check_detail

std::string value_extraction_message(const ErrorValue& error) {
    return "called value_or_stop on a result holding an error: " + error.debug_rendering();
}

}  // namespace orrin
