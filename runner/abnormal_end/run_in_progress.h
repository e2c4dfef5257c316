#pragma once

#include <atomic>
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

/// A second report end, for a document written to a file rather than to
/// standard output (XML_OUTPUT_FILE), written after the first; null: none.
/// Unlike the first, it leaves the console's handling of a fatal stop alone.
void set_file_report_end(const ReportEnd* end);
bool has_file_report_end();

/// Whether an ending run writes its block on standard error (it does unless
/// told otherwise): a test worker leaves the telling to its supervisor.
void set_block_on_standard_error(bool written);

/// Brackets every report call of the runner thread, so that an ending run
/// never writes its report end into the middle of a line: the ending thread
/// waits for the call in flight, and a call that comes after it never returns.
void begin_report_call();
void end_report_call();

/// A report call has written more of its output: the ending thread waits for
/// the call in flight as long as it moves, and gives up only after two
/// seconds without progress (a writer stuck for good).
void note_report_progress();

/// Marks a test as running from construction to destruction, on the
/// calling thread until run_on_calling_thread() names another. Up to 1024
/// tests are tracked at once; more run untracked.
class RunningTestMark {
public:
    RunningTestMark(std::string_view name, TestKind kind, const CaptureBuffer* output);
    ~RunningTestMark();
    RunningTestMark(const RunningTestMark&) = delete;
    RunningTestMark& operator=(const RunningTestMark&) = delete;

    /// The test now runs on the calling thread: a crash there is put down to it.
    void run_on_calling_thread();

    struct Record {
        std::string_view name;
        TestKind kind;
        const CaptureBuffer* output;
        std::atomic<std::uint64_t> os_thread;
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

/// Ends the run: once per process, waits for a report call in flight (while
/// it makes progress, see note_report_progress), writes the block on standard error (the culprits, the tests
/// still running, the captured output so far of the culprits, or of every
/// running test when there is no culprit), then the report end. Returns false
/// when the calling thread is already ending the run; a second thread waits
/// until the process ends. Async-signal-safe.
bool end_run_in_progress(const RunEndRequest& request);

}  // namespace orrin
