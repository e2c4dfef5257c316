#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace orrin {

enum class TraceStyle { Short, Full };

/// One function of a resolved frame; a frame holds several, innermost first,
/// when calls were inlined into it.
struct StackEntry {
    std::size_t frame = 0;  // the frame's index in the trace
    std::uintptr_t pc = 0;
    std::string function;  // empty when unknown
    std::string file;      // empty when unknown
    int line = 0;
};

/// Program counters taken at one moment, resolved to function, file and line
/// with libbacktrace only when rendered. Without debug information frames
/// render as symbol names or bare addresses.
///
/// Rendering, one entry per frame (inlined calls share their frame's number):
///
///      0: orrin::tests::some_check()
///                at /path/to/file.cpp:42
class StackTrace {
public:
    StackTrace() = default;

    /// Captures the calling thread's stack, leaving out the innermost `skip`
    /// frames below the caller of capture().
    static StackTrace capture(int skip = 0);

    /// A trace made of the given program counters (innermost first), kept as
    /// capture() keeps them: a caller's frame by an address inside its call
    /// instruction (the return address less one), which resolves to the call's line.
    static StackTrace from_program_counters(std::vector<std::uintptr_t> program_counters);

    const std::vector<std::uintptr_t>& program_counters() const { return program_counters_; }

    /// Short: only the frames of the code under test: the runtime's own frames
    /// at the top (checks, stop raising, trace capture) and everything from the
    /// innermost trace boundary down (thread start-up, runner, program entry)
    /// are left out. Full: every frame. Ends with a line break unless empty.
    std::string render(TraceStyle style) const;

    /// Every frame's functions, files and lines, as render(TraceStyle::Full) shows them.
    std::vector<StackEntry> entries() const;

private:
    std::vector<std::uintptr_t> program_counters_;
};

/// Calls `function(context)` in a frame that marks the bottom of short traces.
/// start_thread() and start_program() run their bodies through it; the runner
/// runs each test body through it too, so short traces start at the test.
/// The frame is also an EscapeBoundary (throw_records.h): the handlers of
/// those callers report the exceptions escaping the body.
void run_with_trace_boundary(void (*function)(void*), void* context);

/// run_with_trace_boundary for any callable taking nothing.
template <class F>
void with_trace_boundary(F&& callable) {
    run_with_trace_boundary(
        [](void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(); },
        const_cast<void*>(static_cast<const void*>(&callable)));
}

}  // namespace orrin
