/*
 * Examines the exception being handled through the C++ ABI: one function rethrows it to sort out a
 * forced unwind, the other reads its type without rethrowing.
 */
#include "runtime/current_exception.h"

#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include "runtime/debug_text.h"

namespace orrin {

void rethrow_if_forced_unwind() {
    try {
        // Needs an exception in handling: a bare throw without one ends in std::terminate.
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

std::optional<std::string> current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return std::nullopt;
    return demangled_type_name(type->name());
}

}  // namespace orrin
