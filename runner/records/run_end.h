#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../runtime/capture.h"
#include "test_entry.h"

// How a run ended abnormally is told to the machine-readable reports: the
// ending thread (a signal handler, an exit hook, the hang watchdog) hands a
// RunEnd to the format's ReportEnd, which completes the report.

namespace orrin {

/// A test named by the end of a run.
struct EndedTest {
    std::string_view name;
    TestKind kind = TestKind::Unit;
    /// Its capture buffer; null when output is not captured.
    const CaptureBuffer* output = nullptr;
    /// True for the test that ended the run (crashed, called exit, hung, or
    /// stopped where it could not unwind); false for a test still running.
    bool culprit = false;
};

/// How a run is being ended, as a machine-readable report words it.
struct RunEnd {
    /// The JUnit failure type of the culprits: "crash", "exit", "hang" or "stop".
    std::string_view culprit_type;
    /// Their failure message, such as "crashed with signal SIGSEGV (segmentation fault)".
    std::string_view culprit_message;
    /// The message of the tests still running.
    std::string_view others_message;
    const EndedTest* tests = nullptr;
    std::size_t count = 0;
    /// How many registered tests selection left out.
    std::uint64_t filtered_out = 0;
};

/// The end of a machine-readable report (JSON, JUnit): written by whoever ends
/// the run, on standard output, with only async-signal-safe operations.
class ReportEnd {
public:
    virtual ~ReportEnd() = default;
    virtual void write_end(const RunEnd& end) const = 0;
};

}  // namespace orrin
