/*
 * Builds IoError values and words them for people. The category of the code records where a
 * failure came from, and describe() chooses its wording by that.
 */
#include "runtime/io_error.h"

#include <charconv>

namespace orrin {

namespace {

// Invalid data carries no OS error; this category gives it a code of its own.
class InvalidDataCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "invalid data"; }
    std::string message(int) const override { return "invalid data"; }
};

const std::error_category& invalid_data_category() {
    // One instance for the whole process: error categories compare equal by address, and
    // describe() relies on that.
    static const InvalidDataCategory category;
    return category;
}

}  // namespace

IoError IoError::from_errno(int error_number, std::string detail) {
    return {std::error_code(error_number, std::system_category()), std::move(detail)};
}

IoError IoError::invalid_data(std::string detail) {
    // The value must not be 0, since such an error_code converts to false and reads as success.
    return {std::error_code(1, invalid_data_category()), std::move(detail)};
}

std::string IoError::describe() const {
    if (code.category() == invalid_data_category()) {
        return detail.empty() ? std::string("invalid data") : "invalid data: " + detail;
    }
    std::string text;
    if (!detail.empty()) text = detail + ": ";
    text += code.message();
    if (code.category() == std::system_category()) {
        // Room enough for a 32-bit value, at most 11 characters with its sign.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, code.value()).ptr;
        text += " (os error ";
        text.append(digits, end);
        text += ")";
    }
    return text;
}

}  // namespace orrin
