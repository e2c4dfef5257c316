#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cxxabi.h>
#include <exception>

#include "runtime/capture.h"
#include "runtime/fatal_signals.h"
#include "runtime/stack_trace.h"
#include "runtime/stop.h"
#include "runtime/thread.h"
#include "runtime/utf8.h"

namespace orrin {

namespace {

thread_local std::string thread_name = "<unnamed>";
std::atomic<int> forced_start_error{0};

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
};

const std::string& current_thread_name() { return thread_name; }

void set_current_thread_name(std::string name) {
    const std::string os_name(utf8_prefix(name, os_name_limit));
    ::pthread_setname_np(::pthread_self(), os_name.c_str());
    thread_name = std::move(name);
}

std::uint64_t current_os_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

namespace {

void run_thread_body(JoinHandle::State& state) {
    try {
        with_trace_boundary(state.body);
    } catch (const abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (...) {
        state.ended_by_stop = true;
        report_escaped_exception(std::current_exception());
    }
}

extern "C" void* thread_entry(void* argument) {
    std::shared_ptr<JoinHandle::State> state(std::move(*static_cast<std::shared_ptr<JoinHandle::State>*>(argument)));
    delete static_cast<std::shared_ptr<JoinHandle::State>*>(argument);

    // A fatal signal on this thread, a stack overflow included, is handled on a stack of its own.
    const AlternateSignalStack signal_stack;
    if (!state->name.empty()) set_current_thread_name(state->name);
    set_capture_target(std::move(state->inherited_target));
    run_thread_body(*state);
    state->body = nullptr;
    set_capture_target(nullptr);
    return nullptr;
}

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

std::expected<JoinHandle, std::error_code> start_thread(ThreadOptions options, std::function<void()> body) {
    if (const int forced = forced_start_error.load(); forced != 0) {
        return std::unexpected(std::error_code(forced, std::system_category()));
    }

    auto state = std::make_shared<JoinHandle::State>();
    state->name = std::move(options.name);
    state->body = std::move(body);
    if (capture_inheritance()) state->inherited_target = capture_target();

    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    if (options.stack_size != 0) {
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
    ::pthread_join(state_->thread, nullptr);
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
