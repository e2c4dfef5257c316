#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../runtime/capture.h"
#include "../records/run_end.h"
#include "../records/test_entry.h"

// What the runner knows about a run in progress, kept so that it can still be
// told when the process is ending abnormally: from a signal handler (a crash,
// SIGTERM), an exit hook (a test called exit) or the hang watchdog. Everything
// that those read is reachable without locks or allocation.

namespace orrin {

/// The report end to write when the run is ended (null: none, the console
/// formats), and the number of registered tests selection left out, which it
/// is told.
void set_report_end(const ReportEnd* end, std::uint64_t filtered_out);
bool has_report_end();

/// Brackets every report call of the runner thread, so that an ending run
/// never writes its report end into the middle of a line: the ending thread
/// waits for the call in flight, and a call that comes after it never returns.
void begin_report_call();
void end_report_call();

/// Marks the calling thread as running a test from construction to
/// destruction. Up to 1024 tests are tracked at once; more run untracked.
class RunningTestMark {
public:
    RunningTestMark(std::string_view name, TestKind kind, const CaptureBuffer* output);
    ~RunningTestMark();
    RunningTestMark(const RunningTestMark&) = delete;
    RunningTestMark& operator=(const RunningTestMark&) = delete;

    struct Record {
        std::string_view name;
        TestKind kind;
        const CaptureBuffer* output;
        std::uint64_t os_thread;
    };

private:
    Record record_;
    std::size_t slot_;
};

/// The longest time any tracked test has been running, and whether one is.
struct LongestRunning {
    bool any = false;
    std::uint64_t nanoseconds = 0;
};
LongestRunning longest_running_test();

/// Notes the calling thread as the runner thread and clears what an earlier
/// run left (a test seam as much as a start).
void begin_run_in_progress();

/// Who ended the run.
enum class Culprits {
    /// The test that the calling thread runs (or a thread it started).
    CallingThread,
    /// Every test running for at least `overdue_after` nanoseconds.
    Overdue,
    /// None: the run was ended from outside.
    None,
};

struct RunEndRequest {
    Culprits culprits = Culprits::None;
    std::uint64_t overdue_after = 0;
    /// What is written to standard error; each culprit's name is inserted
    /// between `before_name` and `after_name`. Without a culprit, or when the
    /// calling thread runs no tracked test, `no_culprit` is written instead,
    /// with the calling thread's name inserted after it for CallingThread.
    std::string_view before_name;
    std::string_view after_name;
    std::string_view no_culprit;
    std::string_view no_culprit_after;
    /// For the report end.
    std::string_view culprit_type;
    std::string_view culprit_message;
    std::string_view others_message;
    /// With false, only the report end is written (nothing on standard error).
    bool write_block = true;
};

/// Ends the run: once per process, waits (at most two seconds) for a report
/// call in flight, writes the block on standard error (the culprits, the tests
/// still running, the captured output so far of the culprits, or of every
/// running test when there is no culprit), then the report end. Returns false
/// when the calling thread is already ending the run; a second thread waits
/// until the process ends. Async-signal-safe.
bool end_run_in_progress(const RunEndRequest& request);

}  // namespace orrin
