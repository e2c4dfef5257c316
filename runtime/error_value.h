#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace orrin {

class StackTrace;

/// An error: its own message, a chain of causes (outermost first) and, when the
/// process decided so at its first error value, a stack trace taken at creation.
/// The decision reads ORRIN_LIB_BACKTRACE, then ORRIN_BACKTRACE, once per process:
/// the first that is set (to valid UTF-8) decides, capturing unless it is "0";
/// with neither set nothing is captured.
class ErrorValue {
public:
    explicit ErrorValue(std::string message, std::vector<std::string> causes = {});

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }
    /// The trace captured at creation, or null.
    const StackTrace* stack_trace() const { return trace_.get(); }

    /// The multi-line rendering shown after "Error: " (no final line break).
    std::string debug_rendering() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
    std::shared_ptr<const StackTrace> trace_;
};

template <class T>
using Result = std::expected<T, ErrorValue>;

/// The error of a failed integer narrowing.
ErrorValue conversion_failure();

namespace detail {
/// Test seam: forgets the stack-trace capture decision, so the next error value
/// decides again from the environment.
void reset_error_trace_decision();
/// Whether error values capture a stack trace (deciding now if undecided).
bool error_traces_enabled();
}  // namespace detail

}  // namespace orrin
