#include "runtime/capture.h"

#include <atomic>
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
/// can write through it without sharing any state here.
class RoutingBuffer : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* original) : original_(original) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        if (CaptureBuffer* target = thread_target.get()) {
            target->append(std::string_view(&byte, 1));
            return c;
        }
        return original_->sputc(byte);
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (CaptureBuffer* target = thread_target.get()) {
            target->append(std::string_view(bytes, static_cast<std::size_t>(count)));
            return count;
        }
        return original_->sputn(bytes, count);
    }

    int sync() override { return thread_target ? 0 : original_->pubsync(); }

private:
    std::streambuf* original_;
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
        for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog}) {
            stream->rdbuf(new RoutingBuffer(stream->rdbuf()));
        }
        return true;
    }();
    (void)installed;
}

}  // namespace orrin
