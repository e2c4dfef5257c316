// The runtime's stand-ins for the C++ runtime's __cxa_allocate_exception and
// __cxa_throw. A program's own definitions of them come before the shared C++
// library's, for the program's throws and for the library's own (the library
// calls them through its procedure linkage table); each hands on to the next
// definition in the search order: the C++ library's, or a sanitizer's, which
// hands on in turn.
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

__attribute__((noinline)) void record_throw(const void* object, const std::type_info* type,
                                            std::uintptr_t thrower_return) {
    std::uintptr_t program_counters[frames_kept];
    std::size_t count = 1;
    // The line of a call is that of the instruction before its return address.
    program_counters[0] = thrower_return - 1;
    if (runtime_libraries().contain(program_counters[0]) || thrown_by_library_headers(type)) {
        // A library threw: its caller's frames are needed, and cost a walk of
        // the stack; a throw of the program's own is recorded by its caller alone.
        Unwinding unwinding{thrower_return, false, program_counters, 0, 0};
        _Unwind_Backtrace(keep_frame, &unwinding);
        if (unwinding.count != 0) count = unwinding.count;
    }
    Slot& slot = slot_for(object);
    // Another thread writing this slot keeps it: this throw goes unrecorded.
    if (slot.busy.exchange(true, std::memory_order_acquire)) return;
    slot.object.store(nullptr, std::memory_order_relaxed);
    slot.type = type;
    slot.count = count;
    std::memcpy(slot.program_counters, program_counters, count * sizeof program_counters[0]);
    slot.object.store(object, std::memory_order_relaxed);
    slot.busy.store(false, std::memory_order_release);
}

void forget_object(const void* object) {
    // A new exception object where an old one was: the old one's record goes.
    // Should another thread record meanwhile in the same slot, its record may
    // go too (it then shows no site): never one that belongs to another object.
    std::atomic<const void*>& recorded = slot_for(object).object;
    if (recorded.load(std::memory_order_relaxed) == object) recorded.store(nullptr, std::memory_order_relaxed);
}

template <class Function>
Function next_definition(const char* name) {
    void* const found = ::dlsym(RTLD_NEXT, name);
    // Without a C++ runtime further down there is nothing a throw can do.
    if (found == nullptr) std::abort();
    return reinterpret_cast<Function>(found);
}

}  // namespace

std::optional<RecordedThrow> recorded_throw(const std::exception_ptr& exception) {
    // The standard library's exception_ptr is the address of the thrown object.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&exception), sizeof object);
    if (object == nullptr) return std::nullopt;

    Slot& slot = slot_for(object);
    while (slot.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    std::optional<RecordedThrow> found;
    if (slot.object.load(std::memory_order_relaxed) == object && slot.type == exception.__cxa_exception_type()) {
        found.emplace();
        found->program_counters.assign(slot.program_counters, slot.program_counters + slot.count);
    }
    slot.busy.store(false, std::memory_order_release);
    if (found) {
        for (const std::uintptr_t pc : found->program_counters) {
            found->runtime_library_frames.push_back(runtime_libraries().contain(pc));
        }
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
