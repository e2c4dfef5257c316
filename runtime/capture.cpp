#include "runtime/capture.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "runtime/os.h"

namespace orrin {

namespace {

thread_local CaptureTarget thread_target;
// A trivially destructible copy of thread_target.get(): reading it needs no
// thread-local initialisation, so a signal handler may.
thread_local const CaptureBuffer* raw_thread_target = nullptr;
std::atomic<bool> inheritance{false};

/// Forwards every write at once (no put area of its own), so several threads
/// can write through it without sharing any state here. Without a capture
/// target the bytes go straight to the file descriptor, as print() writes
/// them: the original buffer would hold them in C stdio's buffer (whole blocks
/// when the output is a pipe or a file), behind the reports written meanwhile,
/// and lose them when the process ends at once.
class RoutingBuffer : public std::streambuf {
public:
    explicit RoutingBuffer(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        route(std::string_view(&byte, 1));
        return c;
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        route(std::string_view(bytes, static_cast<std::size_t>(count)));
        return count;
    }

private:
    /// Write failures are ignored, as print() ignores them: a failed write
    /// would leave the stream failed for every later test.
    void route(std::string_view bytes) {
        if (CaptureBuffer* target = thread_target.get()) {
            target->append(bytes);
            return;
        }
        // Keeps the order of earlier C stdio output on the same descriptor.
        std::fflush(fd_ == standard_output_fd ? stdout : stderr);
        (void)write_all_fd(fd_, bytes);
    }

    int fd_;
};

void write_through(int fd, std::string_view text) {
    std::cout.flush();
    std::cerr.flush();
    (void)write_all_fd(fd, text);
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    appending_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    bytes_.append(bytes);
    appending_thread_.store(std::thread::id(), std::memory_order_relaxed);
}

std::string CaptureBuffer::contents() const {
    std::lock_guard lock(mutex_);
    return bytes_.copy();
}

std::optional<std::string> CaptureBuffer::contents_unless_held_by_caller() const {
    if (appending_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return std::nullopt;
    return contents();
}

CaptureTarget capture_target() { return thread_target; }

const CaptureBuffer* capture_target_in_signal_handler() noexcept { return raw_thread_target; }

void set_capture_target(CaptureTarget target) {
    raw_thread_target = target.get();
    thread_target = std::move(target);
}

void set_capture_inheritance(bool enabled) { inheritance.store(enabled, std::memory_order_relaxed); }

bool capture_inheritance() { return inheritance.load(std::memory_order_relaxed); }

void print(std::string_view text) {
    if (thread_target) {
        thread_target->append(text);
    } else {
        write_through(standard_output_fd, text);
    }
}

void eprint(std::string_view text) {
    if (thread_target) {
        thread_target->append(text);
    } else {
        write_through(standard_error_fd, text);
    }
}

void install_stream_routing() {
    // The routing buffers live for the rest of the process: the streams are
    // flushed through them during exit.
    static const bool installed = [] {
        std::cout.rdbuf(new RoutingBuffer(standard_output_fd));
        std::cerr.rdbuf(new RoutingBuffer(standard_error_fd));
        std::clog.rdbuf(new RoutingBuffer(standard_error_fd));
        return true;
    }();
    (void)installed;
}

}  // namespace orrin
