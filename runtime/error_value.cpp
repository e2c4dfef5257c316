/*
 * Builds error values and renders them as text: the message, then the causes, then the stack trace
 * if one was captured. Whether to capture is decided from the environment when first asked and
 * kept in one process-wide atomic, which the constructor consults for each new error. Rendering
 * reads only what the error already holds, so a later change to the decision does not affect it.
 */
#include "runtime/error_value.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <string_view>

#include "runtime/environment.h"
#include "runtime/stack_trace.h"

namespace orrin {

namespace {

enum class TraceDecision : int { Undecided, Capture, Skip };

std::atomic<TraceDecision> trace_decision{TraceDecision::Undecided};

TraceDecision decide_from_environment() {
    for (const char* name : {"ORRIN_LIB_BACKTRACE", "ORRIN_BACKTRACE"}) {
        // The first name with a usable value settles it, even an empty one, which means Capture. A
        // value that is not UTF-8 falls through to the next name.
        if (const std::optional<std::string> value = read_setting(process_environment(), name)) {
            return *value == "0" ? TraceDecision::Skip : TraceDecision::Capture;
        }
    }
    return TraceDecision::Skip;
}

void append_cause(std::string& text, std::string_view cause, std::string_view first_prefix,
                  std::string_view continuation) {
    text += '\n';
    text += first_prefix;
    for (std::size_t start = 0;;) {
        const std::size_t end = cause.find('\n', start);
        // On the last line `end` is npos and the count is larger than what remains; substr cuts it
        // to the rest of the text.
        text += cause.substr(start, end - start);
        if (end == std::string_view::npos) break;
        text += '\n';
        text += continuation;
        start = end + 1;
    }
}

std::string trimmed_end(std::string text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n\v\f");
    // Text made only of white space has no last character to keep, so it is erased from 0 and
    // comes back empty.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

ErrorValue::ErrorValue(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {
    // Held by shared pointer, so copies of an error share one trace.
    if (detail::error_traces_enabled()) trace_ = std::make_shared<const StackTrace>(StackTrace::capture());
}

std::string ErrorValue::debug_rendering() const {
    std::string text = message_;
    if (!causes_.empty()) {
        text += "\n\nCaused by:";
        if (causes_.size() == 1) {
            append_cause(text, causes_.front(), "    ", "    ");
        } else {
            for (std::size_t i = 0; i < causes_.size(); ++i) {
                char digits[24];
                const std::string_view number(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
                // Pads the number to five columns: 0 gets four spaces, 10 gets three. With ": "
                // that makes seven columns, the width of the continuation passed below, so further
                // lines of a cause line up with its first. Six digits or more get no padding.
                std::string prefix(number.size() < 5 ? 5 - number.size() : 0, ' ');
                prefix += number;
                prefix += ": ";
                append_cause(text, causes_[i], prefix, "       ");
            }
        }
    }
    if (trace_) {
        text += "\n\nStack backtrace:";
        const std::string trace = trimmed_end(trace_->render(TraceStyle::Short));
        if (!trace.empty()) text += "\n" + trace;
    }
    return text;
}

ErrorValue conversion_failure() { return ErrorValue("out of range integral type conversion attempted"); }

namespace detail {

void reset_error_trace_decision() { trace_decision.store(TraceDecision::Undecided); }

bool error_traces_enabled() {
    TraceDecision decision = trace_decision.load();
    if (decision == TraceDecision::Undecided) {
        const TraceDecision chosen = decide_from_environment();
        // When two threads decide at once, the first stored value wins.
        if (trace_decision.compare_exchange_strong(decision, chosen)) decision = chosen;
    }
    return decision == TraceDecision::Capture;
}

}  // namespace detail

}  // namespace orrin
