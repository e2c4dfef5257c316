#pragma once

namespace orrin {

/// Holds back the requests to stop from outside (SIGTERM, SIGINT) on the
/// calling thread for the object's lifetime: the kernel hands such a signal to
/// another thread, or keeps it pending until the destructor lets it in. Work
/// that an abnormal end cannot complete once cut off (the final lines of a
/// report) runs under it.
class DeferredStopRequests {
public:
    DeferredStopRequests();
    ~DeferredStopRequests();
    DeferredStopRequests(const DeferredStopRequests&) = delete;
    DeferredStopRequests& operator=(const DeferredStopRequests&) = delete;

private:
    /// The signals this scope held back, to let in again (not those held back before).
    bool term_added_ = false;
    bool int_added_ = false;
};

/// Hands the requests to stop from outside to one waiting thread: holds them
/// back on the calling thread and on every thread it starts from now on
/// (before any other thread exists), for wait_for_stop_request.
void hold_back_stop_requests();

/// Waits for a request held back by hold_back_stop_requests; its signal.
int wait_for_stop_request();

/// Lets `signal` in on the calling thread and raises it there: its handler,
/// or the default action, ends the process as that signal does.
[[noreturn]] void raise_stop_request(int signal);

}  // namespace orrin
