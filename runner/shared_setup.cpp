/*
 * Formats the failure of a shared object's tear-down as a warning for eprint.
 */
#include "runner/shared_setup.h"

#include "runtime/capture.h"

namespace orrin::detail {

void report_shared_teardown_failure(const std::string& type, const std::string& message) {
    eprint("warning: tear-down of shared " + type + " failed: " + message + "\n");
}

}  // namespace orrin::detail
