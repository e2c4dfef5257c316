#include "runner/isolation/death_frame_end.h"

#include <atomic>
#include <cstdlib>

#include "runner/abnormal_end/run_in_progress.h"
#include "runner/isolation/worker_protocol.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"

namespace orrin {
namespace {

std::atomic<bool> frame_in_flight{false};
std::atomic<bool> dying{false};

class DeathFrameEnd final : public ReportEnd {
public:
    explicit DeathFrameEnd(int fd) : fd_(fd) {}
    void write_end(const RunEnd& end) const override {
        dying.store(true, std::memory_order_seq_cst);
        // A frame cut in the middle would hide the death's cause: wait for it (bounded).
        for (int i = 0; i < 2000 && frame_in_flight.load(std::memory_order_seq_cst); ++i) sleep_nanoseconds(1'000'000);
        write_death_frame(fd_, end);
    }

private:
    int fd_;
};

}  // namespace

void end_runs_with_death_frames(int fd) {
    set_block_on_standard_error(false);
    // Never destroyed: a test that calls exit() finds it in place when the exit hooks run.
    set_report_end(new DeathFrameEnd(fd), 0);
}

void send_frame(int fd, const std::string& frame) {
    frame_in_flight.store(true, std::memory_order_seq_cst);
    if (dying.load(std::memory_order_seq_cst)) {
        frame_in_flight.store(false, std::memory_order_seq_cst);
        for (;;) sleep_nanoseconds(1'000'000'000);
    }
    const IoResult written = write_all_fd(fd, frame);
    frame_in_flight.store(false, std::memory_order_seq_cst);
    // The supervisor is gone: nobody wants the results any more.
    if (!written) exit_immediately(101);
}

}  // namespace orrin
