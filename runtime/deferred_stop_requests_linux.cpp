#include "runtime/deferred_stop_requests.h"

#include <pthread.h>
#include <signal.h>

namespace orrin {
namespace {

sigset_t stop_requests() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

DeferredStopRequests::DeferredStopRequests() {
    const sigset_t set = stop_requests();
    sigset_t previous;
    sigemptyset(&previous);
    if (::pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return;
    term_added_ = sigismember(&previous, SIGTERM) == 0;
    int_added_ = sigismember(&previous, SIGINT) == 0;
}

DeferredStopRequests::~DeferredStopRequests() {
    sigset_t added;
    sigemptyset(&added);
    if (term_added_) sigaddset(&added, SIGTERM);
    if (int_added_) sigaddset(&added, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &added, nullptr);
}

}  // namespace orrin
