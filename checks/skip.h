#pragma once

#include <source_location>
#include <string>

#include "../runtime/stop.h"

// Ending a test from inside as skipped, when what it needs is not there:
//
//   ORRIN_TEST(reads_from_the_device) {
//       if (!device_present()) orrin::skip("no device attached");
//       ...
//   }
//
// The test counts as ignored and every report shows the reason as it shows an
// ignore attribute's reason. A skip after a failed expectation still fails the
// test. Call it from the test's own thread: on a thread the test started it
// is an assertion's stop.

namespace orrin {

/// The stop that ends a test as skipped: it passes through every handler that
/// lets a failed check's stop through, and the runner turns it into "ignored".
class TestSkipped : public Stop {
public:
    TestSkipped(std::string reason, std::source_location location) : Stop(std::move(reason), location) {}
    const std::string& reason() const { return message(); }
};

/// Ends the calling test as skipped with `reason` (an empty one: no reason).
[[noreturn]] void skip(std::string reason, std::source_location location = std::source_location::current());

}  // namespace orrin
