/*
 * Builds the failure messages of the typed throwing checks, with the exception in flight described
 * by its type and, where it has one, its what() text.
 */
#include "checks/checks_throws.h"

#include <exception>

#include "runtime/current_exception.h"
#include "runtime/debug_text.h"

namespace orrin::check_detail {

std::string describe_current_exception() {
    try {
        // Rethrown to sort it by type; with no exception being handled this would call
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        return demangled_type_name(typeid(error).name()) + ": " + debug_quoted(error.what());
    } catch (...) {
        // A forced unwind, such as a thread's cancellation, is not an exception to describe and
        // has to go on.
        rethrow_if_forced_unwind();
        return current_exception_type_name().value_or("an exception of unknown type");
    }
}

std::string throws_message(std::string_view expected_type, std::optional<std::string_view> what_contains,
                           std::string_view thrown) {
    std::string message = "assertion `throws ";
    message += expected_type;
    if (what_contains) message += " with " + debug_quoted(*what_contains);
    message += "` failed\n thrown: ";
    message += thrown;
    return message;
}

std::string no_throw_message(std::string_view thrown) {
    return "assertion `does not throw` failed\n thrown: " + std::string(thrown);
}

}  // namespace orrin::check_detail
