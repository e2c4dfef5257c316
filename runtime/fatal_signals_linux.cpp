#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "runtime/fatal_signals.h"
#include "runtime/kept_stacks.h"
#include "runtime/signal_safe_output.h"
#include "runtime/thread.h"

namespace orrin {
namespace {

constexpr std::array<int, 7> handled_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT};

std::atomic<FatalSignalHook> installed_hook{nullptr};
struct sigaction previous_actions[NSIG];
std::atomic<std::uint64_t> handling_thread{0};

// Plain thread-locals (constant-initialised, trivially destructible): a signal
// handler can read them without any thread-local set-up code running.
thread_local bool in_handler = false;
thread_local std::uintptr_t stack_lowest = 0;

/// A fault at most this far below the end of the thread's stack, or in its
/// first page, is taken for a stack overflow (the guard area lies there).
constexpr std::uintptr_t overflow_reach = std::uintptr_t{1} << 20;

bool is_stack_overflow(const siginfo_t* info) {
    if (stack_lowest == 0 || info == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return address < stack_lowest + page_size() && address + overflow_reach >= stack_lowest;
}

FatalSignal describe(int number, const siginfo_t* info) {
    FatalSignal signal = describe_fatal_signal(number);
    // si_code above 0 means the kernel sent it for the running code's fault.
    const bool from_fault = info != nullptr && info->si_code > 0;
    if (number == SIGSEGV && from_fault && is_stack_overflow(info)) signal.description = "stack overflow";
    if (number == SIGFPE && from_fault) {
        if (info->si_code == FPE_INTDIV) signal.description = "integer division by zero";
        if (info->si_code == FPE_INTOVF) signal.description = "integer overflow";
    }
    return signal;
}

void put_back_previous_action(int number) {
    struct sigaction action = previous_actions[number];
    if (action.sa_handler == SIG_IGN) {
        action = {};
        action.sa_handler = SIG_DFL;
    }
    ::sigaction(number, &action, nullptr);
}

/// Lets the signal take its course once more, now without this handler.
void deliver_again(int number, const siginfo_t* info) {
    put_back_previous_action(number);
    const bool synchronous_fault = info != nullptr && info->si_code > 0 && number != SIGABRT &&
                                   number != SIGTERM && number != SIGINT;
    // A fault happens again when the handler returns to the faulting code, and
    // the action now in place gets the genuine one. Anything else is raised
    // again; it stays blocked until the handler returns.
    if (!synchronous_fault) ::raise(number);
}

void on_fatal_signal(int number, siginfo_t* info, void* /*context*/) {
    if (in_handler) {
        // A fault inside the handler itself: no second try.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(number, &action, nullptr);
        if (info == nullptr || info->si_code <= 0) ::raise(number);
        return;
    }
    in_handler = true;
    std::uint64_t expected = 0;
    if (!handling_thread.compare_exchange_strong(expected, current_os_thread_id())) {
        // Another thread is already ending the process.
        for (;;) sleep_nanoseconds(1'000'000'000);
    }
    if (const FatalSignalHook hook = installed_hook.load()) hook(describe(number, info));
    deliver_again(number, info);
}

void note_stack_end() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
    void* address = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &address, &size) == 0) {
        stack_lowest = reinterpret_cast<std::uintptr_t>(address);
    }
    ::pthread_attr_destroy(&attributes);
}

}  // namespace

FatalSignal describe_fatal_signal(int number) {
    switch (number) {
        case SIGSEGV: return {number, "SIGSEGV", "segmentation fault", true};
        case SIGBUS: return {number, "SIGBUS", "bus error", true};
        case SIGFPE: return {number, "SIGFPE", "arithmetic exception", true};
        case SIGILL: return {number, "SIGILL", "illegal instruction", true};
        case SIGABRT: return {number, "SIGABRT", "aborted", true};
        case SIGTERM: return {number, "SIGTERM", "terminated", false};
        case SIGINT: return {number, "SIGINT", "interrupted", false};
        default: return {number, "signal", "fatal signal", false};
    }
}

void install_fatal_signal_handlers(FatalSignalHook hook) {
    installed_hook.store(hook);
    handling_thread.store(0);
    for (const int number : handled_signals) {
        struct sigaction action = {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        // While one of them is handled, the others wait: a SIGTERM cannot cut
        // into the report of a crash on the same thread.
        for (const int other : handled_signals) ::sigaddset(&action.sa_mask, other);
        ::sigaction(number, &action, &previous_actions[number]);
    }
}

void remove_fatal_signal_handlers() {
    for (const int number : handled_signals) ::sigaction(number, &previous_actions[number], nullptr);
    installed_hook.store(nullptr);
}

std::size_t alternate_signal_stack_size() {
    const long system_minimum = ::sysconf(_SC_SIGSTKSZ);
    const std::size_t floor = std::size_t{64} * 1024;
    const std::size_t wanted = system_minimum > 0 ? static_cast<std::size_t>(system_minimum) * 4 : floor;
    const std::size_t size = wanted > floor ? wanted : floor;
    const std::size_t page = page_size();
    return (size + page - 1) / page * page;
}

AlternateSignalStack::AlternateSignalStack() : AlternateSignalStack(0) {}

AlternateSignalStack::AlternateSignalStack(std::uintptr_t known_stack_lowest) {
    if (known_stack_lowest != 0) {
        stack_lowest = known_stack_lowest;
    } else {
        note_stack_end();
    }
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    // Worked out once: every test thread comes through here.
    static const std::size_t size = alternate_signal_stack_size();
    // One guard page below the stack: a handler that overflows it faults
    // instead of writing over other memory.
    static const std::size_t guard = page_size();
    void* mapping = take_stack_mapping(size + guard);
    if (mapping == nullptr) return;
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + guard;
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) {
        give_back_stack_mapping(mapping, size + guard);
        return;
    }
    mapping_ = mapping;
    mapping_size_ = size + guard;
}

AlternateSignalStack::~AlternateSignalStack() {
    if (mapping_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // Still in use (the thread is inside a handler on it): left alone.
    if (::sigaltstack(&off, nullptr) != 0) return;
    give_back_stack_mapping(mapping_, mapping_size_);
}

void keep_alternate_signal_stack() {
    static thread_local AlternateSignalStack* kept = nullptr;
    if (kept == nullptr) kept = new AlternateSignalStack();
}

}  // namespace orrin
