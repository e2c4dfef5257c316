#include <link.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>

#include "runtime/capture.h"
#include "runtime/current_exception.h"
#include "runtime/fatal_signals.h"
#include "runtime/kept_stacks.h"
#include "runtime/stack_trace.h"
#include "runtime/stop.h"
#include "runtime/thread.h"
#include "runtime/utf8.h"

namespace orrin {

namespace {

thread_local std::string thread_name = "<unnamed>";
std::atomic<int> forced_start_error{0};
std::atomic<ThreadBodyWrapper> body_wrapper{nullptr};

// The OS keeps at most 15 bytes of a thread's name.
constexpr std::size_t os_name_limit = 15;

}  // namespace

struct JoinHandle::State {
    pthread_t thread{};
    std::string name;
    std::function<void()> body;
    CaptureTarget inherited_target;
    // Written by the thread before it ends, read after pthread_join.
    bool ended_by_stop = false;
    // A stack of the runtime's own (reuse_stack): the whole mapping, its
    // lowest page the guard.
    void* stack_mapping = nullptr;
    std::size_t stack_mapping_size = 0;
};

const std::string& current_thread_name() { return thread_name; }

void set_current_thread_name(std::string name) {
    const std::string os_name(utf8_prefix(name, os_name_limit));
    ::pthread_setname_np(::pthread_self(), os_name.c_str());
    thread_name = std::move(name);
}

namespace {

/// The calling thread's id once asked for (0 before): a test's thread and the
/// run loop ask for it several times per test, and a system call is dear on a
/// virtual machine. Initial-exec, so that a signal handler reads it safely.
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t cached_os_thread_id = 0;

/// A forked child's one thread has a new id: what it cached is its parent's.
const bool forgotten_in_forked_children = [] {
    ::pthread_atfork(nullptr, nullptr, [] { cached_os_thread_id = 0; });
    return true;
}();

}  // namespace

std::uint64_t current_os_thread_id() {
    if (cached_os_thread_id == 0) cached_os_thread_id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    return cached_os_thread_id;
}

OsThreadName current_os_thread_name() {
    OsThreadName name;
    if (::prctl(PR_GET_NAME, name.bytes, 0, 0, 0) != 0) return {};
    while (name.size < os_name_limit && name.bytes[name.size] != '\0') ++name.size;
    return name;
}

namespace {

void run_thread_body(JoinHandle::State& state) {
    try {
        with_trace_boundary(state.body);
    } catch (...) {
        rethrow_if_forced_unwind();
        state.ended_by_stop = true;
        report_escaped_exception(std::current_exception());
    }
}

int add_static_tls(dl_phdr_info* module, std::size_t, void* total) {
    for (ElfW(Half) k = 0; k < module->dlpi_phnum; ++k) {
        const ElfW(Phdr)& header = module->dlpi_phdr[k];
        if (header.p_type != PT_TLS) continue;
        const std::size_t align = header.p_align == 0 ? 1 : header.p_align;
        *static_cast<std::size_t*>(total) += (header.p_memsz + align - 1) / align * align;
    }
    return 0;
}

/// What the C library takes from the top of a thread's stack for the
/// thread-local storage of the modules loaded at start-up and its own thread
/// record. It adds as much to the stacks it makes itself, so a stack of the
/// runtime's own gets the same on top of the size asked for (a sanitizer's
/// thread-local storage alone can be most of a small stack).
std::size_t static_tls_allowance() {
    static const std::size_t allowance = [] {
        std::size_t total = 0;
        ::dl_iterate_phdr(add_static_tls, &total);
        constexpr std::size_t thread_record_and_surplus = std::size_t{16} * 1024;
        return total + thread_record_and_surplus;
    }();
    return allowance;
}

void release_thread_stack(JoinHandle::State& state) {
    if (state.stack_mapping == nullptr) return;
    give_back_stack_mapping(state.stack_mapping, state.stack_mapping_size);
    state.stack_mapping = nullptr;
}

extern "C" void* thread_entry(void* argument) {
    std::shared_ptr<JoinHandle::State> state(std::move(*static_cast<std::shared_ptr<JoinHandle::State>*>(argument)));
    delete static_cast<std::shared_ptr<JoinHandle::State>*>(argument);

    // A fatal signal on this thread, a stack overflow included, is handled on a stack of its own.
    const AlternateSignalStack signal_stack(reinterpret_cast<std::uintptr_t>(state->stack_mapping));
    if (!state->name.empty()) set_current_thread_name(state->name);
    set_capture_target(std::move(state->inherited_target));
    run_thread_body(*state);
    state->body = nullptr;
    set_capture_target(nullptr);
    return nullptr;
}

}  // namespace

void set_thread_body_wrapper(ThreadBodyWrapper wrapper) { body_wrapper.store(wrapper); }

std::expected<JoinHandle, std::error_code> start_thread(ThreadOptions options, std::function<void()> body) {
    if (const int forced = forced_start_error.load(); forced != 0) {
        return std::unexpected(std::error_code(forced, std::system_category()));
    }

    auto state = std::make_shared<JoinHandle::State>();
    state->name = std::move(options.name);
    if (const ThreadBodyWrapper wrapper = body_wrapper.load()) body = wrapper(std::move(body));
    state->body = std::move(body);
    if (capture_inheritance()) state->inherited_target = capture_target();

    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    if (options.stack_size != 0 && options.reuse_stack) {
        // Whole pages, as the C library would round them; a size no mapping
        // can hold fails as the C library's own stacks would.
        const std::size_t page = page_size();
        const std::size_t wanted = std::max<std::size_t>(options.stack_size, PTHREAD_STACK_MIN);
        const std::size_t allowance = static_tls_allowance();
        const std::size_t size =
            wanted > SIZE_MAX - 2 * page - allowance ? 0 : (wanted + allowance + page - 1) / page * page;
        void* mapping = size == 0 ? nullptr : take_stack_mapping(size + page);
        if (mapping == nullptr) {
            ::pthread_attr_destroy(&attributes);
            return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        state->stack_mapping = mapping;
        state->stack_mapping_size = size + page;
        if (const int error = ::pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + page, size);
            error != 0) {
            ::pthread_attr_destroy(&attributes);
            release_thread_stack(*state);
            return std::unexpected(std::error_code(error, std::system_category()));
        }
    } else if (options.stack_size != 0) {
        std::size_t size = std::max<std::size_t>(options.stack_size, PTHREAD_STACK_MIN);
        if (::pthread_attr_setstacksize(&attributes, size) != 0) {
            // Some sizes are refused unless they are whole pages.
            const std::size_t page = page_size();
            size = (size + page - 1) / page * page;
            if (const int error = ::pthread_attr_setstacksize(&attributes, size); error != 0) {
                ::pthread_attr_destroy(&attributes);
                return std::unexpected(std::error_code(error, std::system_category()));
            }
        }
    }

    auto* argument = new std::shared_ptr<JoinHandle::State>(state);
    const int error = ::pthread_create(&state->thread, &attributes, thread_entry, argument);
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete argument;
        release_thread_stack(*state);
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    return JoinHandle(std::move(state));
}

JoinHandle::JoinHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

JoinHandle::JoinHandle(JoinHandle&& other) noexcept = default;

JoinHandle& JoinHandle::operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
        detach();
        state_ = std::move(other.state_);
    }
    return *this;
}

JoinHandle::~JoinHandle() { detach(); }

bool JoinHandle::joinable() const { return state_ != nullptr; }

bool JoinHandle::join() {
    if (!state_) return false;
    // A thread that detached itself cannot be joined and may still run on its stack.
    if (::pthread_join(state_->thread, nullptr) == 0) release_thread_stack(*state_);
    const bool stopped = state_->ended_by_stop;
    state_.reset();
    return stopped;
}

void JoinHandle::detach() {
    if (!state_) return;
    ::pthread_detach(state_->thread);
    state_.reset();
}

namespace detail {
void fail_thread_starts_with(int error_number) { forced_start_error.store(error_number); }
}  // namespace detail

}  // namespace orrin
