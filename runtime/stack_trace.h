#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orrin {

enum class TraceStyle { Short, Full };

/// Program counters taken at one moment, resolved to function, file and line
/// with libbacktrace only when rendered. Without debug information frames
/// render as symbol names or bare addresses.
class StackTrace {
public:
    /// Captures the calling thread's stack, leaving out the innermost `skip` frames.
    static StackTrace capture(int skip = 0);

    /// Short: only the frames of the code under test, without the runtime's and
    /// the runner's own frames. Full: every frame.
    std::string render(TraceStyle style) const;

private:
    std::vector<std::uintptr_t> program_counters_;
};

}  // namespace orrin
