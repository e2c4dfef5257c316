/*
 * Renders a returned error as one complete string first, so that the capture target or the report
 * descriptor gets it in a single call.
 */
#include "runner/records/test_result.h"

#include "runtime/capture.h"
#include "runtime/os.h"
#include "runtime/stop.h"

namespace orrin {

void report_returned_error(const ErrorValue& error) {
    const std::string line = "Error: " + error.debug_rendering() + "\n";
    if (const CaptureTarget target = capture_target()) {
        target->append(line);
    } else {
        (void)write_all_fd(detail::report_fd(), line);
    }
}

}  // namespace orrin
