/*
 * Turns a fatal signal, an exit call, an overdue test or a fatal stop into a RunEndRequest and
 * hands it to end_run_in_progress, which does the waiting and writing. RunGuard arms these
 * triggers in its constructor and takes them down in disarm(), apart from the exit hooks, which
 * stay registered and consult run_armed. The watchdog polls the running tests on a thread of its
 * own. Message texts live in static fixed buffers, because requests hold only views of them.
 */
#include "runner/abnormal_end/run_guard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "runner/abnormal_end/run_in_progress.h"
#include "runtime/decimal_digits.h"
#include "runtime/number.h"
#include "runtime/exit_status.h"
#include "runtime/fatal_signals.h"
#include "runtime/os.h"
#include "runtime/signal_safe_output.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

constexpr std::string_view hang_timeout_name = "ORRIN_TEST_HANG_TIMEOUT";
constexpr std::string_view others_message = "still running when the run was ended";

// Exit hooks cannot be taken back once registered, so this flag tells them whether an exit call
// falls within a run.
std::atomic<bool> run_armed{false};

/// A text put together without allocating, cut at its capacity.
class FixedText {
public:
    FixedText& add(std::string_view text) {
        for (const char c : text) {
            if (length_ < sizeof text_) text_[length_++] = c;
        }
        return *this;
    }
    FixedText& add(std::uint64_t number) { return add(DecimalDigits(number).view()); }
    FixedText& add_signed(int number) {
        // Widened before the sign is turned, since the lowest int has no positive counterpart:
        // -2147483648 gives "-" and then 2147483648.
        if (number < 0) return add("-").add(static_cast<std::uint64_t>(-static_cast<long long>(number)));
        return add(static_cast<std::uint64_t>(number));
    }
    // The view points into this object, so a text used in a request must outlive the call that
    // ends the run.
    std::string_view view() const { return {text_, length_}; }

private:
    char text_[160];
    std::size_t length_ = 0;
};

// The texts of the one run end there can be; static, so that a signal handler
// on a small stack needs no room for them.
FixedText culprit_text;
FixedText no_culprit_text;

void on_fatal_signal(const FatalSignal& signal) {
    RunEndRequest request;
    if (signal.is_fault) {
        culprit_text.add("crashed with signal ").add(signal.name).add(" (").add(signal.description).add(")");
        // Follows the thread's name when that thread runs no tracked test: "thread `" and the name
        // come first, then this text starting with the closing backquote.
        no_culprit_text.add("` ").add(culprit_text.view()).add(" while tests were running");
        request.culprits = Culprits::CallingThread;
        request.before_name = "test `";
        request.after_name = "` ";
        request.no_culprit = "thread `";
        request.culprit_type = "crash";
    } else {
        culprit_text.add(signal.description).add(" by signal ").add(signal.name);
        no_culprit_text.add("the run was ").add(culprit_text.view()).add(" while tests were running");
        // A stop from outside is no test's doing, so no test is marked and the block opens with
        // no_culprit alone, without a thread name.
        request.culprits = Culprits::None;
        request.no_culprit = no_culprit_text.view();
        request.culprit_type = signal.description;
    }
    // The culprit line reads "test `NAME` crashed with ..."; after_name carries the rest.
    static FixedText after_name;
    after_name.add(request.after_name).add(culprit_text.view());
    request.after_name = after_name.view();
    if (signal.is_fault) request.no_culprit_after = no_culprit_text.view();
    request.culprit_message = culprit_text.view();
    // After a fault the other tests were merely still running; after an outside stop the signal
    // itself is what ended each of them.
    request.others_message = signal.is_fault ? others_message : culprit_text.view();
    end_run_in_progress(request);
}

void on_exit_call(std::string_view function) {
    // Lets exit calls made before arming or after disarm() go through with their own status.
    if (!run_armed.load()) return;
    const std::optional<int> status = requested_exit_status();
    culprit_text.add("called ").add(function);
    if (status) {
        culprit_text.add(" with status ").add_signed(*status);
    } else {
        culprit_text.add(" (its status cannot be seen)");
    }
    culprit_text.add(" while the run was in progress");
    static FixedText after_name;
    // For a test `a` that calls exit(0) the line reads: test `a` called exit with status 0 while
    // the run was in progress; the run ends with status 101. The report's culprit_message leaves
    // out the part after the semicolon.
    after_name.add("` ").add(culprit_text.view()).add("; the run ends with status 101");
    no_culprit_text.add("` ").add(culprit_text.view()).add("; the run ends with status 101");
    RunEndRequest request;
    request.culprits = Culprits::CallingThread;
    request.before_name = "test `";
    request.after_name = after_name.view();
    request.no_culprit = "thread `";
    request.no_culprit_after = no_culprit_text.view();
    request.culprit_type = "exit";
    request.culprit_message = culprit_text.view();
    request.others_message = others_message;
    end_run_in_progress(request);
    // Replaces the requested status, so that a test calling exit(0) cannot make a cut-off run look
    // successful. A thread that calls exit while another is ending the run stays inside
    // end_run_in_progress and does not get here.
    exit_immediately(101);
}

void on_exit() { on_exit_call("exit"); }
void on_quick_exit() { on_exit_call("quick_exit"); }
void on_immediate_exit(const char* function) noexcept { on_exit_call(function); }

void register_exit_hooks_once() {
    // A static initialiser runs once per process, so a second RunGuard does not add the hooks
    // again.
    static const bool registered = [] {
        std::atexit(on_exit);
        std::at_quick_exit(on_quick_exit);
        set_immediate_exit_hook(on_immediate_exit);
        return true;
    }();
    (void)registered;
}

}  // namespace

/// Wakes up often enough to see a test pass the timeout, and ends the run then.
class RunGuard::Watchdog {
public:
    explicit Watchdog(std::chrono::seconds timeout)
        : timeout_ns_(timeout.count() > 1'000'000'000 ? std::uint64_t{1'000'000'000} * 1'000'000'000
                                                       : static_cast<std::uint64_t>(timeout.count()) * 1'000'000'000),
          timeout_(timeout), thread_([this] { watch(); }) {}

    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            const LongestRunning longest = longest_running_test();
            // fire() does not return, so the subtraction below is reached only with a running time
            // under the timeout and cannot wrap round.
            if (longest.any && longest.nanoseconds >= timeout_ns_) fire();
            std::uint64_t wait = longest.any ? timeout_ns_ - longest.nanoseconds : timeout_ns_;
            // With a 60 s timeout and a longest test at 59.5 s it sleeps 0.5 s; at 10 s the
            // remaining 50 s are cut to 1 s. The lower bound of 1 ms prevents a busy loop. The
            // wait releases mutex_, which lets the destructor set stopping_, and an early wake-up
            // only costs one more check.
            wait = std::clamp<std::uint64_t>(wait, 1'000'000, 1'000'000'000);
            woken_.wait_for(lock, std::chrono::nanoseconds(wait));
        }
    }

    [[noreturn]] void fire() {
        culprit_text.add("has been running for over ").add(static_cast<std::uint64_t>(timeout_.count())).add(" s");
        static FixedText after_name;
        after_name.add("` ").add(culprit_text.view()).add(" (").add(hang_timeout_name).add(")");
        RunEndRequest request;
        request.culprits = Culprits::Overdue;
        // The same limit that triggered the call, so every test past it is named, not just the
        // longest running one.
        request.overdue_after = timeout_ns_;
        request.before_name = "test `";
        request.after_name = after_name.view();
        request.culprit_type = "hang";
        request.culprit_message = culprit_text.view();
        request.others_message = others_message;
        end_run_in_progress(request);
        exit_immediately(101);
    }

    const std::uint64_t timeout_ns_;
    const std::chrono::seconds timeout_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopping_ = false;
    // Declared last: the thread starts in the initialiser list and uses all the members above.
    std::thread thread_;
};

std::expected<std::optional<std::chrono::seconds>, std::string> hang_timeout_setting(
    const std::optional<std::string>& setting) {
    if (!setting) return std::nullopt;
    const std::string& value = *setting;
    const std::expected<std::uint64_t, NumberError> seconds = parse_unsigned_number(value);
    // A number too large for the signed count of std::chrono::seconds is refused here; the cast
    // below would otherwise change its value.
    if (!seconds || *seconds == 0 || !std::in_range<std::chrono::seconds::rep>(*seconds)) {
        return std::unexpected(std::string(hang_timeout_name) + " is `" + value + "`, should be a positive integer.");
    }
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*seconds));
}

RunGuard::RunGuard(std::optional<std::chrono::seconds> hang_timeout) {
    // The order matters: the state of an earlier run is cleared before a handler can end this one,
    // and the alternate stack exists before the handlers are installed. The watchdog comes last,
    // as it may fire as soon as it runs.
    begin_run_in_progress();
    keep_alternate_signal_stack();
    install_fatal_signal_handlers(on_fatal_signal);
    register_exit_hooks_once();
    run_armed.store(true);
    armed_ = true;
    if (hang_timeout) watchdog_ = new Watchdog(*hang_timeout);
}

RunGuard::~RunGuard() { disarm(); }

void RunGuard::disarm() {
    if (!armed_) return;
    armed_ = false;
    // Joins the watchdog thread, so no hang can be reported once disarm() has returned. Deleting
    // null is harmless when there was no timeout.
    delete watchdog_;
    watchdog_ = nullptr;
    run_armed.store(false);
    remove_fatal_signal_handlers();
}

bool end_run_for_fatal_stop() {
    if (!run_armed.load() || (!has_report_end() && !has_file_report_end())) return false;
    RunEndRequest request;
    request.culprits = Culprits::CallingThread;
    request.culprit_type = "stop";
    request.culprit_message = "stopped where it could not unwind, which ends the process";
    request.others_message = others_message;
    request.write_block = false;
    // A file's document alone leaves the console's own flush of the output to the caller.
    return end_run_in_progress(request) && has_report_end();
}

}  // namespace orrin
