#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orrin {

/// A signal that ends the process: a fault of the running code (SIGSEGV,
/// SIGBUS, SIGFPE, SIGILL), an abort (SIGABRT, also a failed C assert), or a
/// request to stop (SIGTERM, SIGINT).
struct FatalSignal {
    int number = 0;
    std::string_view name;         // "SIGSEGV"
    std::string_view description;  // "segmentation fault", "stack overflow", "terminated", ...
    /// A fault of the running code rather than a request from outside.
    bool is_fault = false;
};

/// Called inside the signal handler, on the thread that received the signal,
/// once per process: only async-signal-safe work is allowed.
using FatalSignalHook = void (*)(const FatalSignal& signal);

/// Installs the handler for the seven signals above; it runs on the thread's
/// alternate signal stack when there is one (see AlternateSignalStack), so a
/// stack overflow is caught too. The handler calls `hook`, then puts back the
/// action that was there before (the default, or a handler installed earlier,
/// such as a sanitizer's, which thereby gets the signal next) and delivers the
/// signal again: the process ends as it would have without the hook, and its
/// exit status shows the signal. A second fault on a thread already in the
/// handler is passed on at once; another thread arriving meanwhile waits for
/// the process to end.
void install_fatal_signal_handlers(FatalSignalHook hook);
/// Puts back the actions found by install_fatal_signal_handlers.
void remove_fatal_signal_handlers();

/// The signal's name and usual description as the handler words them, for a
/// signal raised by a process rather than by a fault.
FatalSignal describe_fatal_signal(int number);

/// The size of the alternate signal stacks this runtime allocates: enough for
/// the handler's fixed buffers and for a sanitizer's handler behind it,
/// independent of the thread's own stack size.
std::size_t alternate_signal_stack_size();

/// Gives the calling thread an alternate signal stack for its lifetime (unless
/// it already has one, for example from a sanitizer) and notes where its own
/// stack ends, so that a fault just past that end is named a stack overflow.
/// start_thread() does this for every thread it starts. The stacks of ended
/// threads are kept for the threads that start next.
class AlternateSignalStack {
public:
    AlternateSignalStack();
    /// For a thread whose stack's lowest address (its guard area included) is known.
    explicit AlternateSignalStack(std::uintptr_t stack_lowest);
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    void* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
};

/// The same for the calling thread until the process ends (the main thread).
void keep_alternate_signal_stack();

}  // namespace orrin
