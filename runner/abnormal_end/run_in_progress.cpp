/*
 * Keeps track of running tests and report calls in static atomics, and ends the run from them.
 * Each RunningTestMark publishes its record in a slot; end_run_in_progress picks one ending
 * thread, waits for the report call in flight, copies the slots into ended_tests, then writes the
 * block and the report ends from that copy. Threads that would disturb this, by starting a report
 * call, finishing a tracked test or ending the run a second time, are parked until the process is
 * gone. begin_run_in_progress has to come first, as it names the runner thread.
 */
#include "runner/abnormal_end/run_in_progress.h"

#include <array>
#include <atomic>

#include "runtime/append_only_bytes.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"
#include "runtime/thread.h"

namespace orrin {
namespace {

constexpr std::size_t slot_count = 1024;
// One past the last index, so it can never be mistaken for a real slot.
constexpr std::size_t untracked = slot_count;

using Record = RunningTestMark::Record;

/// A slot is free (null), reserved while its occupant fills in the start
/// instant, or points at the occupant's record.
struct Slot {
    std::atomic<const Record*> test{nullptr};
    std::atomic<std::uint64_t> started{0};
};

// Any address that is no record will do for the reservation.
const Record reserved_marker{};
const Record* const reserved = &reserved_marker;

std::array<Slot, slot_count> slots;
std::atomic<const ReportEnd*> report_end{nullptr};
std::atomic<const ReportEnd*> file_report_end{nullptr};
std::atomic<std::uint64_t> filtered_out_tests{0};
std::atomic<std::uint64_t> runner_thread{0};
// 0 means that nobody is ending the run.
std::atomic<std::uint64_t> ending_thread{0};
std::atomic<bool> ending{false};
std::atomic<bool> block_on_standard_error{true};
std::atomic<int> report_calls{0};
std::atomic<std::uint64_t> report_progress{0};
constexpr std::uint64_t patience_without_progress = 2'000'000'000;

[[noreturn]] void wait_for_the_end() {
    for (;;) sleep_nanoseconds(1'000'000'000);
}

// Static, so that the ending thread needs neither allocation nor stack room for up to 1024
// entries.
EndedTest ended_tests[slot_count];

/// The tracked tests, culprits marked, in slot order. Only for the ending
/// thread, after `ending` is set: no record can go away any more.
std::size_t collect(const RunEndRequest& request, std::uint64_t now) {
    const std::uint64_t self = current_os_thread_id();
    // A thread started by a test has another thread id but may share its capture buffer, so a
    // crash there can still be put down to the test.
    const CaptureBuffer* own_output = capture_target_in_signal_handler();
    std::size_t count = 0;
    for (Slot& slot : slots) {
        const Record* record = slot.test.load(std::memory_order_seq_cst);
        if (record == nullptr || record == reserved) continue;
        bool culprit = false;
        if (request.culprits == Culprits::CallingThread) {
            culprit = record->os_thread.load() == self || (own_output != nullptr && record->output == own_output);
        } else if (request.culprits == Culprits::Overdue) {
            const std::uint64_t started = slot.started.load();
            // A test may have started after `now` was read; without the first comparison the
            // unsigned difference would wrap round to a huge running time.
            culprit = now > started && now - started >= request.overdue_after;
        }
        ended_tests[count++] = {record->name, record->kind, record->output, culprit};
    }
    return count;
}

void write_output(SignalSafeOutput& out, const EndedTest& test) {
    if (test.output == nullptr || test.output->committed_bytes().committed() == 0) return;
    out.text("---- ").text(test.name).text(" output so far ----\n");
    char last = '\n';
    for (AppendOnlyBytes::Reader reader(test.output->committed_bytes()); !reader.at_end();) {
        const std::string_view piece = reader.piece();
        out.text(piece);
        last = piece.back();
        reader.advance(piece.size());
    }
    // Ends an unfinished last line, so that the next heading starts on a line of its own.
    if (last != '\n') out.byte('\n');
}

void write_block(const RunEndRequest& request, std::size_t count) {
    SignalSafeOutput out(standard_error_fd);
    // Standard error may stand in the middle of a line, so the block starts on a fresh one.
    out.byte('\n');
    bool any_culprit = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!ended_tests[i].culprit) continue;
        any_culprit = true;
        out.text("error: ").text(request.before_name).text(ended_tests[i].name).text(request.after_name).byte('\n');
    }
    if (!any_culprit) {
        out.text("error: ").text(request.no_culprit);
        if (request.culprits == Culprits::CallingThread) out.text(current_os_thread_name().view());
        out.text(request.no_culprit_after).byte('\n');
    }
    // The first use opens the note and later ones continue the list: tests b and c give "note:
    // tests still running: `b`, `c`".
    const char* separator = "note: tests still running: `";
    bool any_other = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (ended_tests[i].culprit) continue;
        out.text(separator).text(ended_tests[i].name).byte('`');
        separator = ", `";
        any_other = true;
    }
    out.text(any_other ? "\n" : "note: no other test was running\n");
    for (std::size_t i = 0; i < count; ++i) {
        // With no culprit any test's output may hold the clue, so all of it is written.
        if (ended_tests[i].culprit || !any_culprit) write_output(out, ended_tests[i]);
    }
}

}  // namespace

void set_report_end(const ReportEnd* end, std::uint64_t filtered_out) {
    filtered_out_tests.store(filtered_out);
    report_end.store(end);
}

bool has_report_end() { return report_end.load() != nullptr; }

void set_file_report_end(const ReportEnd* end) { file_report_end.store(end); }

bool has_file_report_end() { return file_report_end.load() != nullptr; }

void set_block_on_standard_error(bool written) { block_on_standard_error.store(written); }

void begin_report_call() {
    // Counted before `ending` is read, while the ending thread sets `ending` before it reads the
    // count. With sequentially consistent order at least one of them sees the other, so no call
    // slips past unnoticed.
    report_calls.fetch_add(1, std::memory_order_seq_cst);
    if (ending.load(std::memory_order_seq_cst)) {
        // Taken back before parking, or the ending thread would wait for a call that never moves.
        report_calls.fetch_sub(1, std::memory_order_seq_cst);
        wait_for_the_end();
    }
}

void end_report_call() { report_calls.fetch_sub(1, std::memory_order_seq_cst); }

// Relaxed is enough: the waiting thread only looks for a change in the number and reads no other
// data through it.
void note_report_progress() { report_progress.fetch_add(1, std::memory_order_relaxed); }

RunningTestMark::RunningTestMark(std::string_view name, TestKind kind, const CaptureBuffer* output)
    : record_{name, kind, output, current_os_thread_id()}, slot_(untracked) {
    for (std::size_t i = 0; i < slot_count; ++i) {
        // Set afresh for each slot, because a failed exchange overwrites it with the slot's
        // present value.
        const Record* expected = nullptr;
        if (slots[i].test.compare_exchange_strong(expected, reserved)) {
            // Stored before the record is published, so a reader that finds the record does not
            // take the start time of the slot's previous occupant. If all slots are taken, the
            // test runs on but neither the watchdog nor the final block sees it.
            slots[i].started.store(monotonic_nanoseconds());
            slots[i].test.store(&record_, std::memory_order_seq_cst);
            slot_ = i;
            return;
        }
    }
}

void RunningTestMark::run_on_calling_thread() { record_.os_thread.store(current_os_thread_id()); }

RunningTestMark::~RunningTestMark() {
    if (slot_ == untracked) return;
    slots[slot_].test.store(nullptr, std::memory_order_seq_cst);
    // The thread ending the run may be reading this record: keep it in place
    // until the process is gone.
    if (ending.load(std::memory_order_seq_cst) && ending_thread.load() != current_os_thread_id()) wait_for_the_end();
}

LongestRunning longest_running_test() {
    const std::uint64_t now = monotonic_nanoseconds();
    LongestRunning longest;
    for (Slot& slot : slots) {
        // The pointer is only compared, never followed, so the test may finish and its record
        // vanish during the scan.
        const Record* record = slot.test.load(std::memory_order_acquire);
        if (record == nullptr || record == reserved) continue;
        const std::uint64_t started = slot.started.load();
        const std::uint64_t running = now > started ? now - started : 0;
        // Testing `any` as well lets a test that has run for 0 ns count as running.
        if (!longest.any || running > longest.nanoseconds) longest = {true, running};
    }
    return longest;
}

void begin_run_in_progress() {
    runner_thread.store(current_os_thread_id());
    ending_thread.store(0);
    ending.store(false);
}

bool end_run_in_progress(const RunEndRequest& request) {
    const std::uint64_t self = current_os_thread_id();
    std::uint64_t expected = 0;
    if (!ending_thread.compare_exchange_strong(expected, self)) {
        // The failed exchange has put the winner's id in `expected`. The same thread comes back
        // here if, say, it crashes while writing the report end; waiting would then hang for good,
        // so it gets false.
        if (expected == self) return false;
        wait_for_the_end();
    }
    // Set after ending_thread, so whoever sees `ending` can already tell which thread is ending
    // the run.
    ending.store(true, std::memory_order_seq_cst);
    // The runner thread may itself be the one ending the run, in the middle of
    // a report call that will never finish; any other thread waits for it.
    if (self != runner_thread.load()) {
        std::uint64_t seen = report_progress.load(std::memory_order_relaxed);
        std::uint64_t give_up = monotonic_nanoseconds() + patience_without_progress;
        while (report_calls.load(std::memory_order_seq_cst) > 0) {
            const std::uint64_t now = monotonic_nanoseconds();
            const std::uint64_t progress = report_progress.load(std::memory_order_relaxed);
            if (progress != seen) {
                seen = progress;
                // Each sign of progress moves the deadline: a line that advances every 1.5 s is
                // waited for to its end, while 2 s of silence end the wait.
                give_up = now + patience_without_progress;
            } else if (now >= give_up) {
                break;
            }
            sleep_nanoseconds(1'000'000);
        }
    }
    // The clock is read again after the wait, so overdue tests are judged by their running time at
    // this moment.
    const std::size_t count = collect(request, monotonic_nanoseconds());
    if (request.write_block && block_on_standard_error.load()) write_block(request, count);
    const RunEnd end{request.culprit_type, request.culprit_message, request.others_message, ended_tests, count,
                     filtered_out_tests.load()};
    if (const ReportEnd* console_end = report_end.load()) console_end->write_end(end);
    if (const ReportEnd* file_end = file_report_end.load()) file_end->write_end(end);
    return true;
}

}  // namespace orrin
