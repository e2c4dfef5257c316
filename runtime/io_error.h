#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace orrin {

/// A failed write, flush or open of an output (standard output, the log file),
/// or a terminal capability that could not be expanded (invalid data).
struct IoError {
    std::error_code code;
    /// Extra context, such as the expander's message for invalid data; may be empty.
    std::string detail;

    static IoError from_errno(int error_number, std::string detail = {});
    static IoError invalid_data(std::string detail);

    /// One-line description, for example "No space left on device (os error 28)"
    /// or "invalid data: unknown %-escape 'y'".
    std::string describe() const;
};

using IoResult = std::expected<void, IoError>;

}  // namespace orrin
