// Traces are taken and resolved with libbacktrace (backtrace.h, shipped with GCC).
#include <backtrace.h>

#include <charconv>
#include <mutex>
#include <string_view>

#include "runtime/stack_trace.h"

#include "runtime/debug_text.h"
#include "runtime/throw_records.h"

namespace orrin {

namespace {

void ignore_error(void*, const char*, int) {}

backtrace_state* shared_state() {
    // One state for the process, created on first use; libbacktrace keeps it
    // thread-safe when created with `threaded` set.
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, ignore_error, nullptr);
    return state;
}

std::string hex_address(std::uintptr_t address) {
    char digits[2 + 2 * sizeof address];
    const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
    return "0x" + std::string(digits, end);
}

struct PcinfoData {
    std::size_t frame;
    std::vector<StackEntry>* entries;
};

int collect_pcinfo(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
    auto* target = static_cast<PcinfoData*>(data);
    if (function == nullptr && file == nullptr) return 0;
    target->entries->push_back(StackEntry{target->frame, pc, function ? demangled_type_name(function) : std::string(),
                                          file ? std::string(file) : std::string(), line});
    return 0;
}

void collect_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
    if (symbol != nullptr) *static_cast<std::string*>(data) = demangled_type_name(symbol);
}

std::vector<StackEntry> resolve(const std::vector<std::uintptr_t>& program_counters) {
    // libbacktrace reads the debug information lazily, on the first lookup of
    // any thread, and its unlocked updates race when two stops render traces at
    // once; lookups therefore take turns.
    static std::mutex lookup_mutex;
    std::lock_guard lock(lookup_mutex);
    std::vector<StackEntry> entries;
    backtrace_state* state = shared_state();
    for (std::size_t frame = 0; frame < program_counters.size(); ++frame) {
        const std::uintptr_t pc = program_counters[frame];
        const std::size_t before = entries.size();
        std::string symbol;
        if (state != nullptr) {
            PcinfoData data{frame, &entries};
            backtrace_pcinfo(state, pc, collect_pcinfo, ignore_error, &data);
            backtrace_syminfo(state, pc, collect_symbol, ignore_error, &symbol);
        }
        if (entries.size() == before) entries.push_back(StackEntry{frame, pc, {}, {}, 0});
        // The symbol table names the frame's own function in full (namespaces,
        // classes); debug information may give only its short name. Inlined
        // calls (the earlier entries) have debug names only.
        if (!symbol.empty()) entries.back().function = std::move(symbol);
    }
    return entries;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/// The qualified name without the return type that function templates
/// demangle with ("void std::__invoke_impl<...>(...)").
std::string_view qualified_name(std::string_view function) {
    const std::size_t space = function.find(' ');
    if (space < function.find_first_of("<(")) function.remove_prefix(space + 1);
    return function;
}

bool is_runtime_entry(const StackEntry& entry) {
    if (!starts_with(qualified_name(entry.function), "orrin::")) return false;
    const std::string_view file = entry.file;
    const bool in_runtime = file.find("/runtime/") != std::string_view::npos || starts_with(file, "runtime/");
    return in_runtime && !file.ends_with("_test.cpp");
}

bool is_boundary_entry(const StackEntry& entry) { return starts_with(entry.function, "orrin::run_with_trace_boundary("); }

/// Calls made between a boundary and the code it runs (std::function, the
/// boundary's own trampoline).
bool is_glue_entry(const StackEntry& entry) {
    const std::string_view function = qualified_name(entry.function);
    if (starts_with(function, "std::") || is_runtime_entry(entry)) return true;
    // The runner's own frames (its call of the body, the result wrapper
    // instantiated in the test's file without line data).
    if (!starts_with(function, "orrin::")) return false;
    const std::string_view file = entry.file;
    return file.empty() || file.find("/runner/") != std::string_view::npos || starts_with(file, "runner/");
}

/// A frame at the top of a trace that belongs to the runtime. Runtime function
/// templates instantiated in the caller (the checks) can lack line information,
/// so an "orrin::" function without a file counts too.
bool is_top_runtime_entry(const StackEntry& entry) {
    return is_runtime_entry(entry) || (entry.file.empty() && starts_with(qualified_name(entry.function), "orrin::"));
}

std::vector<StackEntry> short_entries(std::vector<StackEntry> entries) {
    std::size_t end = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (is_boundary_entry(entries[i])) {
            end = i;
            while (end > 0 && is_glue_entry(entries[end - 1])) --end;
            break;
        }
    }
    std::size_t begin = 0;
    while (begin < end && is_top_runtime_entry(entries[begin])) ++begin;
    return std::vector<StackEntry>(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                                   entries.begin() + static_cast<std::ptrdiff_t>(end));
}

void append_number(std::string& text, std::size_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const std::size_t width = static_cast<std::size_t>(end - digits);
    if (width < 4) text.append(4 - width, ' ');
    text.append(digits, end);
}

}  // namespace

__attribute__((noinline)) StackTrace StackTrace::capture(int skip) {
    StackTrace trace;
    backtrace_state* state = shared_state();
    if (state == nullptr) return trace;
    backtrace_simple(
        state, skip + 1,
        [](void* data, std::uintptr_t pc) {
            // The outermost frame can show up as an address of 0 or -1.
            if (pc + 1 > 1) static_cast<std::vector<std::uintptr_t>*>(data)->push_back(pc);
            return 0;
        },
        ignore_error, &trace.program_counters_);
    return trace;
}

StackTrace StackTrace::from_program_counters(std::vector<std::uintptr_t> program_counters) {
    StackTrace trace;
    trace.program_counters_ = std::move(program_counters);
    return trace;
}

std::vector<StackEntry> StackTrace::entries() const { return resolve(program_counters_); }

std::string StackTrace::render(TraceStyle style) const {
    std::vector<StackEntry> entries = resolve(program_counters_);
    if (style == TraceStyle::Short) entries = short_entries(std::move(entries));

    std::string text;
    std::size_t number = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const StackEntry& entry = entries[i];
        const bool new_frame = i == 0 || entries[i - 1].frame != entry.frame;
        if (new_frame) {
            if (i != 0) ++number;
            append_number(text, number);
            text += ": ";
        } else {
            text += "      ";
        }
        text += entry.function.empty() ? hex_address(entry.pc) : entry.function;
        text += '\n';
        if (!entry.file.empty()) {
            text += "             at ";
            text += entry.file;
            text += ':';
            char digits[16];
            text.append(digits, std::to_chars(digits, digits + sizeof digits, entry.line).ptr);
            text += '\n';
        }
    }
    return text;
}

__attribute__((noinline)) void run_with_trace_boundary(void (*function)(void*), void* context) {
    // Each guard that reports an exception escaping its body runs the body
    // through here: its handlers are in this frame's callers.
    const EscapeBoundary escapes(__builtin_frame_address(0));
    function(context);
    // Keeps this frame on the stack while `function` runs (no tail call).
    asm volatile("" ::: "memory");
}

}  // namespace orrin
