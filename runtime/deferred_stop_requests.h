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

}  // namespace orrin
