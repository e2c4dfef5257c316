#include "runtime/deferred_stop_requests.h"

#include <pthread.h>
#include <signal.h>

#include "runtime/os.h"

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

void hold_back_stop_requests() {
    const sigset_t set = stop_requests();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait_for_stop_request() {
    const sigset_t set = stop_requests();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) == 0) return signal;
    }
}

void raise_stop_request(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Raised first, so that it is pending when let in: delivered at once, here.
    ::pthread_kill(::pthread_self(), signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // A handler that returned: the process ends as the signal's default action would.
    ::signal(signal, SIG_DFL);
    ::pthread_kill(::pthread_self(), signal);
    exit_immediately(128 + signal);
}

}  // namespace orrin
