#include "checks/checks_throws.h"

#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include "runtime/debug_text.h"

namespace orrin::check_detail {

std::string describe_current_exception() {
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (const std::exception& error) {
        return demangled_type_name(typeid(error).name()) + ": " + debug_quoted(error.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangled_type_name(type->name()) : std::string("an exception of unknown type");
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
