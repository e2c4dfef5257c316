#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../runtime/capture.h"
#include "../runtime/stop.h"

namespace orrin::testing {

/// What a piece of code did: the message of the stop it raised, if any, and
/// what it wrote meanwhile.
struct Captured {
    std::optional<std::string> stop;
    std::string output;
};

/// Runs `code` with the calling thread's output going to a buffer of its own,
/// so that the reports it writes can be read and stay out of the test's output;
/// the thread's capture is restored after. Checks made inside `code` report
/// into that buffer: check what it returns afterwards.
template <class F>
Captured run_captured(F&& code) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    Captured captured;
    {
        struct Restore {
            CaptureTarget previous = capture_target();
            ~Restore() { set_capture_target(std::move(previous)); }
        } restore;
        set_capture_target(buffer);
        try {
            std::forward<F>(code)();
        } catch (const Stop& stop) {
            captured.stop = stop.message();
        }
    }
    captured.output = buffer->contents();
    return captured;
}

}  // namespace orrin::testing
