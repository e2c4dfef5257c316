#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace orrin {

class StackTrace;

/// An error: its own message, a chain of causes (outermost first) and, when the
/// process decided so at its first error value, a stack trace taken at creation.
/// The decision reads ORRIN_LIB_BACKTRACE, then ORRIN_BACKTRACE, once per process.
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

}  // namespace orrin
