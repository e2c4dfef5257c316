#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "runtime/throw_site.h"

// Every exception thrown in a program on the runtime is recorded as it is
// thrown: the runtime stands in for the C++ runtime's throw and hands each
// throw on to it. A record is a program counter or a few, and nothing more
// (no symbol is looked up then); they are resolved to a file and line only
// when a report asks for the site of an exception that escaped.
//
// A throw of the program's own is recorded by its return address alone. A
// throw made inside the standard library needs the frames of the program's
// code that called into it, and finding them costs a walk of the stack: the
// walk is made only for an exception that escapes, while the search for its
// handler leaves the stack in place (the runtime stands in for the C++
// runtime's personality routine too), when that handler is a guard at an
// EscapeBoundary (the runner's, around a test body or a thread's) or outside
// one, or std::terminate's; or when a report asks with the throw still on the
// stack (std::terminate for want of a handler). An exception caught inside
// the code under the boundary costs no walk.
//
// The record belongs to the exception object: in a process-wide table keyed
// by the object's address and type, claimed afresh whenever an exception
// object is allocated, so a record never outlives its exception into another
// one at the same address. What is shown:
//  - an exception thrown with `throw EXPRESSION`: the line of that throw, or,
//    when the standard library threw it (`std::vector::at`, `std::stoi`), the
//    innermost line of the program's own code that called into the library;
//  - rethrown with `throw;` or std::rethrow_exception, on the same thread or
//    another: the line where it was first thrown; but nothing for one the
//    standard library threw and that was caught before it escaped (its
//    callers' frames were gone before anything asked for them, and those of
//    the rethrow are another stack's);
//  - made with std::make_exception_ptr and never thrown: nothing;
//  - a record pushed out of the table by a later throw whose object shares its
//    slot: nothing.

namespace orrin {

/// The program counters recorded when `exception` was thrown, innermost
/// first (the frame that threw first), each marked when it lies in one of the
/// language's runtime libraries (the C++ standard library, the unwinder, a
/// sanitizer runtime); for a standard-library throw that has not escaped,
/// its thrower's alone. Nothing when no record of this exception is kept.
struct RecordedThrow {
    std::vector<std::uintptr_t> program_counters;
    std::vector<bool> runtime_library_frames;
};
std::optional<RecordedThrow> recorded_throw(const std::exception_ptr& exception);

/// Marks the frame that holds it (`frame`: its __builtin_frame_address(0)) as
/// the boundary of code whose escaping exceptions are reported: for as long as
/// it lives, an exception thrown on this thread by the standard library and
/// caught in that frame or one that called it has its caller's frames found
/// before it unwinds; one caught in a frame it called has not escaped.
class EscapeBoundary {
public:
    explicit EscapeBoundary(const void* frame) noexcept;
    ~EscapeBoundary();
    EscapeBoundary(const EscapeBoundary&) = delete;
    EscapeBoundary& operator=(const EscapeBoundary&) = delete;

private:
    std::uintptr_t previous_;
};

/// Where `exception` was thrown (see innermost_site), resolved with the
/// program's debug information; nothing when it cannot be had right.
std::optional<SourceLine> throw_site(const std::exception_ptr& exception);

}  // namespace orrin
