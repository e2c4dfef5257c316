// The runtime's stand-ins for the C++ runtime's __cxa_allocate_exception,
// __cxa_throw and __gxx_personality_v0. A program's own definitions of them
// come before the shared C++ library's, for the program's throws and for the
// library's own (the library calls them through its procedure linkage table),
// and the personality for every frame of the program's code; each hands on to
// the next definition in the search order: the C++ library's, or a
// sanitizer's, which hands on in turn.
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <any>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <variant>

#include "runtime/throw_records.h"

namespace orrin {
namespace {

/// Frames kept per throw, and frames of the program's own code kept beyond
/// the runtime libraries' when a library threw (enough for the library's
/// inline functions built without optimisation, such as vector::at's range check).
constexpr std::size_t frames_kept = 8;
constexpr std::size_t own_frames_kept = 3;

/// One throw's record. Written under `busy` by the throwing thread; `object`
/// alone is also cleared without it, when an exception object is allocated.
struct alignas(64) Slot {
    std::atomic<bool> busy{false};
    std::atomic<const void*> object{nullptr};
    const std::type_info* type = nullptr;
    std::size_t count = 0;
    // A library threw, and its caller's frames are still to be found.
    bool callers_pending = false;
    std::uintptr_t program_counters[frames_kept] = {};
};

constexpr std::size_t slot_bits = 7;
Slot slots[std::size_t{1} << slot_bits];

Slot& slot_for(const void* object) {
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    return slots[((address >> 4) * 0x9E3779B97F4A7C15u) >> (64 - slot_bits)];
}

struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

/// The executable code of the language's runtime libraries loaded at the
/// first throw (those loaded later count as the program's own code, whose
/// frames then show no site rather than a wrong one).
struct RuntimeLibraries {
    static constexpr std::size_t capacity = 32;
    CodeRange ranges[capacity];
    std::size_t count = 0;

    bool contain(std::uintptr_t pc) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (pc >= ranges[i].begin && pc < ranges[i].end) return true;
        }
        return false;
    }
};

bool is_runtime_library(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    constexpr std::string_view names[] = {"libstdc++.so", "libgcc_s.so", "libc.so",  "libm.so",
                                          "libasan.so",   "libtsan.so",  "libubsan.so", "liblsan.so"};
    for (const std::string_view known : names) {
        if (name.starts_with(known)) return true;
    }
    return false;
}

int add_runtime_library(dl_phdr_info* module, std::size_t, void* data) {
    auto* libraries = static_cast<RuntimeLibraries*>(data);
    if (module->dlpi_name == nullptr || !is_runtime_library(module->dlpi_name)) return 0;
    for (ElfW(Half) k = 0; k < module->dlpi_phnum; ++k) {
        const ElfW(Phdr)& header = module->dlpi_phdr[k];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
        if (libraries->count == RuntimeLibraries::capacity) return 1;
        const std::uintptr_t begin = module->dlpi_addr + header.p_vaddr;
        libraries->ranges[libraries->count++] = CodeRange{begin, begin + header.p_memsz};
    }
    return 0;
}

const RuntimeLibraries& runtime_libraries() {
    static const RuntimeLibraries libraries = [] {
        RuntimeLibraries found;
        ::dl_iterate_phdr(add_runtime_library, &found);
        return found;
    }();
    return libraries;
}

struct Unwinding {
    std::uintptr_t thrower_return = 0;  // where the throw returns to in its caller
    bool reached = false;
    std::uintptr_t* program_counters = nullptr;
    std::size_t count = 0;
    std::size_t own_frames = 0;
};

_Unwind_Reason_Code keep_frame(_Unwind_Context* context, void* data) {
    auto& unwinding = *static_cast<Unwinding*>(data);
    int before_instruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &before_instruction);
    // The frames of the stand-in itself come first.
    if (!unwinding.reached) {
        if (ip != unwinding.thrower_return) return _URC_NO_REASON;
        unwinding.reached = true;
    }
    if (ip == 0) return _URC_END_OF_STACK;
    const std::uintptr_t pc = before_instruction != 0 ? ip : ip - 1;
    unwinding.program_counters[unwinding.count++] = pc;
    if (!runtime_libraries().contain(pc) && ++unwinding.own_frames == own_frames_kept) return _URC_END_OF_STACK;
    return unwinding.count == frames_kept ? _URC_END_OF_STACK : _URC_NO_REASON;
}

/// Exceptions that only the standard library's headers throw, from functions
/// of their own (std::optional::value): without optimisation the thrower is
/// such a function, and the site is further down the stack. Told apart by
/// the address of their type's record, which costs nothing; a type whose
/// record has another address is recorded by its thrower alone.
bool thrown_by_library_headers(const std::type_info* type) {
    return type == &typeid(std::bad_optional_access) || type == &typeid(std::bad_variant_access) ||
           type == &typeid(std::bad_any_cast) || type == &typeid(std::bad_weak_ptr);
}

/// Set while the stand-ins record, so that a throw they make, or a second
/// stand-in further down the search order, hands straight on.
thread_local bool recording = false;

/// The frames from the throw's own, innermost first, when the frame that
/// returns to `thrower_return` is still on the stack below the caller; nothing
/// otherwise (the throw has been unwound, or this is a rethrow), as no other
/// frame can return there: a library's thrower calls no code of the program's.
std::size_t walk_from_thrower(std::uintptr_t thrower_return, std::uintptr_t (&program_counters)[frames_kept]) {
    Unwinding unwinding{thrower_return, false, program_counters, 0, 0};
    _Unwind_Backtrace(keep_frame, &unwinding);
    return unwinding.count;
}

__attribute__((noinline)) void record_throw(const void* object, const std::type_info* type,
                                            std::uintptr_t thrower_return) {
    // The line of a call is that of the instruction before its return address.
    const std::uintptr_t thrower = thrower_return - 1;
    // A library threw: its caller's frames are needed, and cost a walk of the
    // stack, made only once the exception is known to escape (a throw of the
    // program's own is recorded by its caller alone).
    const bool callers_pending = runtime_libraries().contain(thrower) || thrown_by_library_headers(type);
    Slot& slot = slot_for(object);
    // Another thread writing this slot keeps it: this throw goes unrecorded.
    if (slot.busy.exchange(true, std::memory_order_acquire)) return;
    slot.object.store(nullptr, std::memory_order_relaxed);
    slot.type = type;
    slot.count = 1;
    slot.callers_pending = callers_pending;
    slot.program_counters[0] = thrower;
    slot.object.store(object, std::memory_order_relaxed);
    slot.busy.store(false, std::memory_order_release);
}

/// The record of `object` when it is still the one kept for it (and of
/// `type`, unless that is null), or nothing.
struct KeptRecord {
    std::size_t count = 0;
    bool callers_pending = false;
    std::uintptr_t program_counters[frames_kept] = {};
};

std::optional<KeptRecord> kept_record(const void* object, const std::type_info* type) {
    Slot& slot = slot_for(object);
    while (slot.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    std::optional<KeptRecord> found;
    if (slot.object.load(std::memory_order_relaxed) == object && (type == nullptr || slot.type == type)) {
        found.emplace();
        found->count = slot.count;
        found->callers_pending = slot.callers_pending;
        std::memcpy(found->program_counters, slot.program_counters, slot.count * sizeof slot.program_counters[0]);
    }
    slot.busy.store(false, std::memory_order_release);
    return found;
}

/// Completes a library throw's record with its caller's frames while they
/// are still on the stack below the calling frame; a record that is
/// complete, or whose throw is no longer on the stack, stays as it is.
void find_callers(const void* object, const std::type_info* type) {
    const std::optional<KeptRecord> kept = kept_record(object, type);
    if (!kept || !kept->callers_pending) return;
    std::uintptr_t program_counters[frames_kept];
    const std::size_t count = walk_from_thrower(kept->program_counters[0] + 1, program_counters);
    if (count == 0) return;
    Slot& slot = slot_for(object);
    while (slot.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    if (slot.object.load(std::memory_order_relaxed) == object && (type == nullptr || slot.type == type) &&
        slot.callers_pending) {
        slot.count = count;
        slot.callers_pending = false;
        std::memcpy(slot.program_counters, program_counters, count * sizeof program_counters[0]);
    }
    slot.busy.store(false, std::memory_order_release);
}

void forget_object(const void* object) {
    // A new exception object where an old one was: the old one's record goes.
    // Should another thread record meanwhile in the same slot, its record may
    // go too (it then shows no site): never one that belongs to another object.
    std::atomic<const void*>& recorded = slot_for(object).object;
    if (recorded.load(std::memory_order_relaxed) == object) recorded.store(nullptr, std::memory_order_relaxed);
}

/// The frame address of this thread's innermost EscapeBoundary; 0 outside one.
constinit thread_local std::uintptr_t escape_boundary = 0;

/// "GNUCC++\0": an exception this C++ runtime threw itself, neither one
/// rethrown by std::rethrow_exception nor one of another language.
constexpr _Unwind_Exception_Class own_cxx_exception = 0x474e5543432b2b00;

/// Whether the handler found for `exception` in the frame of `context` takes
/// it out of the code under the escape boundary.
bool escapes(const _Unwind_Exception* exception, _Unwind_Context* context) {
    // The C++ runtime keeps the handler's landing pad (catchTemp) in the ABI's
    // exception header just before the unwinder's; none is std::terminate's
    // for a noexcept function, which ends the test just as well.
    _Unwind_Ptr landing_pad = 0;
    std::memcpy(&landing_pad, reinterpret_cast<const char*>(exception) - 2 * sizeof(_Unwind_Ptr), sizeof landing_pad);
    if (landing_pad == 0) return true;
    return escape_boundary != 0 && _Unwind_GetCFA(context) > escape_boundary;
}

template <class Function>
Function next_definition(const char* name) {
    void* const found = ::dlsym(RTLD_NEXT, name);
    // Without a C++ runtime further down there is nothing a throw can do.
    if (found == nullptr) std::abort();
    return reinterpret_cast<Function>(found);
}

}  // namespace

EscapeBoundary::EscapeBoundary(const void* frame) noexcept : previous_(escape_boundary) {
    escape_boundary = reinterpret_cast<std::uintptr_t>(frame);
}

EscapeBoundary::~EscapeBoundary() { escape_boundary = previous_; }

std::optional<RecordedThrow> recorded_throw(const std::exception_ptr& exception) {
    // The standard library's exception_ptr is the address of the thrown object.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&exception), sizeof object);
    if (object == nullptr) return std::nullopt;

    const std::type_info* const type = exception.__cxa_exception_type();
    // Ended by std::terminate with no handler found, the throw is still on the stack.
    find_callers(object, type);
    const std::optional<KeptRecord> kept = kept_record(object, type);
    if (!kept) return std::nullopt;
    RecordedThrow found;
    found.program_counters.assign(kept->program_counters, kept->program_counters + kept->count);
    for (const std::uintptr_t pc : found.program_counters) {
        found.runtime_library_frames.push_back(runtime_libraries().contain(pc));
    }
    return found;
}

std::optional<SourceLine> throw_site(const std::exception_ptr& exception) {
    const std::optional<RecordedThrow> recorded = recorded_throw(exception);
    if (!recorded) return std::nullopt;
    return innermost_site(StackTrace::from_program_counters(recorded->program_counters).entries(),
                          recorded->runtime_library_frames);
}

}  // namespace orrin

// Records a throw; returns the next definition of __cxa_throw to hand it to.
extern "C" __attribute__((visibility("hidden"), used)) void* orrin_detail_record_throw(
    void* object, std::type_info* type, std::uintptr_t thrower_return) noexcept {
    static void* const next = orrin::next_definition<void*>("__cxa_throw");
    if (!orrin::recording) {
        orrin::recording = true;
        orrin::record_throw(object, type, thrower_return);
        orrin::recording = false;
    }
    return next;
}

namespace __cxxabiv1 {

extern "C" void* __cxa_allocate_exception(std::size_t thrown_size) noexcept {
    using Allocate = void* (*)(std::size_t) noexcept;
    static const Allocate allocate = orrin::next_definition<Allocate>("__cxa_allocate_exception");
    void* const object = allocate(thrown_size);
    if (object != nullptr) orrin::forget_object(object);
    return object;
}

// Called for each frame of the program's code that an exception unwinds,
// twice: once while the search for a handler leaves the whole stack in place,
// then while it unwinds. A library's exception whose handler is the guard at
// an escape boundary, or outside it, has its caller's frames found in the
// search, before they are gone; forced unwinding has no search, and other
// exceptions hand straight on.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exception_class,
                                                    _Unwind_Exception* exception, _Unwind_Context* context);

extern "C" _Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exception_class,
                                                    _Unwind_Exception* exception, _Unwind_Context* context) {
    using Personality = _Unwind_Reason_Code (*)(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                                _Unwind_Context*);
    static const Personality next = orrin::next_definition<Personality>("__gxx_personality_v0");
    const _Unwind_Reason_Code found = next(version, actions, exception_class, exception, context);
    if (found == _URC_HANDLER_FOUND && actions == _UA_SEARCH_PHASE && exception_class == orrin::own_cxx_exception &&
        !orrin::recording && orrin::escapes(exception, context)) {
        orrin::recording = true;
        // The thrown object follows the unwinder's header.
        orrin::find_callers(exception + 1, nullptr);
        orrin::recording = false;
    }
    return found;
}

}  // namespace __cxxabiv1

#if defined(__x86_64__)
// The stand-in for __cxa_throw records, then jumps to the next definition with
// the throw's own arguments and return address: no frame of its own is left
// for the unwinder to go through, which would cost a throw a quarter more.
// Its call frame information lets the recording walk the stack past it.
asm(R"(
    .text
    .globl __cxa_throw
    .type __cxa_throw, @function
    .p2align 4
__cxa_throw:
    .cfi_startproc
    endbr64
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    movq 24(%rsp), %rdx
    call orrin_detail_record_throw
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    jmp *%rax
    .cfi_endproc
    .size __cxa_throw, .-__cxa_throw
)");
#else
namespace __cxxabiv1 {

extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    const auto next = reinterpret_cast<Throw>(
        orrin_detail_record_throw(object, type, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))));
    next(object, type, destroy);
    __builtin_unreachable();
}

}  // namespace __cxxabiv1
#endif
