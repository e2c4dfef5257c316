#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "runtime/throw_site.h"

// Every exception thrown in a program on the runtime is recorded as it is
// thrown: the runtime stands in for the C++ runtime's throw and hands each
// throw on to it. A record is a few program counters and nothing more (no
// symbol is looked up then); they are resolved to a file and line only when a
// report asks for the site of an exception that escaped.
//
// The record belongs to the exception object: in a process-wide table keyed
// by the object's address and type, claimed afresh whenever an exception
// object is allocated, so a record never outlives its exception into another
// one at the same address. What is shown:
//  - an exception thrown with `throw EXPRESSION`: the line of that throw, or,
//    when the standard library threw it (`std::vector::at`, `std::stoi`), the
//    innermost line of the program's own code that called into the library;
//  - rethrown with `throw;` or std::rethrow_exception, on the same thread or
//    another: the line where it was first thrown;
//  - made with std::make_exception_ptr and never thrown: nothing;
//  - a record pushed out of the table by a later throw whose object shares its
//    slot: nothing.

namespace orrin {

/// The program counters recorded when `exception` was thrown, innermost
/// first (the frame that threw first), each marked when it lies in one of the
/// language's runtime libraries (the C++ standard library, the unwinder, a
/// sanitizer runtime). Nothing when no record of this exception is kept.
struct RecordedThrow {
    std::vector<std::uintptr_t> program_counters;
    std::vector<bool> runtime_library_frames;
};
std::optional<RecordedThrow> recorded_throw(const std::exception_ptr& exception);

/// Where `exception` was thrown (see innermost_site), resolved with the
/// program's debug information; nothing when it cannot be had right.
std::optional<SourceLine> throw_site(const std::exception_ptr& exception);

}  // namespace orrin
