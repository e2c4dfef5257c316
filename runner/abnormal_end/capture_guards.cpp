#include "runner/abnormal_end/capture_guards.h"

#include <atomic>
#include <cstdio>

#include "runner/abnormal_end/run_guard.h"
#include "runtime/capture.h"
#include "runtime/os.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

std::atomic<int> flush_fd{standard_output_fd};

}  // namespace

void install_capture_guards() {
    set_capture_inheritance(true);
    set_fatal_stop_hook(&fatal_stop_flush);
}

void remove_fatal_stop_flush() { set_fatal_stop_hook(nullptr); }

void fatal_stop_flush() {
    // Standard error first, then standard output, and neither is released: no
    // other thread's report or output may come between the captured output
    // and the final stop report.
    stop_report_lock().lock();
    ::flockfile(stdout);
    std::fflush(stdout);
    const CaptureTarget target = capture_target();
    set_capture_target(nullptr);
    // A machine-readable report carries the output inside its own structure.
    if (end_run_for_fatal_stop()) return;
    if (!target) return;
    // Skipped when this thread stopped while holding the buffer's lock.
    if (auto bytes = target->contents_unless_held_by_caller()) (void)write_all_fd(flush_fd.load(), *bytes);
}

namespace detail {

void set_fatal_flush_fd(int fd) { flush_fd.store(fd); }

}  // namespace detail
}  // namespace orrin
