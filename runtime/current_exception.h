#pragma once

#include <optional>
#include <string>

// What a catch-all handler may ask of the exception it is handling.

namespace orrin {

/// Rethrows the exception being handled when it is the forced unwind of a
/// cancelled thread, which must go on unwinding; returns otherwise. Call it
/// first in a `catch (...)` handler that does not rethrow.
void rethrow_if_forced_unwind();

/// The readable name of the type of the exception being handled; nothing
/// outside a handler or when the type is not known.
std::optional<std::string> current_exception_type_name();

}  // namespace orrin
