#include <atomic>
#include <cstdint>

#include "runtime/exit_status.h"

// The link options of orrin::runtime (--wrap=exit, --wrap=quick_exit,
// --wrap=_exit, --wrap=_Exit) send the executable's calls of those functions
// here; __real_* are the C library's own functions.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __real_quick_exit(int status);
extern "C" [[noreturn]] void __real__exit(int status);
extern "C" [[noreturn]] void __real__Exit(int status);

namespace orrin {
namespace {

// The status in the low 32 bits, bit 32 set once a status was seen.
constexpr std::uint64_t seen_bit = std::uint64_t{1} << 32;
std::atomic<std::uint64_t> recorded{0};

void record(int status) noexcept { recorded.store(seen_bit | static_cast<std::uint32_t>(status)); }

std::atomic<ImmediateExitHook> immediate_exit_hook{nullptr};

void call_immediate_exit_hook(const char* function) noexcept {
    if (const ImmediateExitHook hook = immediate_exit_hook.load()) hook(function);
}

}  // namespace

void set_immediate_exit_hook(ImmediateExitHook hook) noexcept { immediate_exit_hook.store(hook); }

std::optional<int> requested_exit_status() noexcept {
    const std::uint64_t value = recorded.load();
    if ((value & seen_bit) == 0) return std::nullopt;
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

}  // namespace orrin

extern "C" [[noreturn]] void __wrap_exit(int status) {
    orrin::record(status);
    __real_exit(status);
}

extern "C" [[noreturn]] void __wrap_quick_exit(int status) {
    orrin::record(status);
    __real_quick_exit(status);
}

extern "C" [[noreturn]] void __wrap__exit(int status) {
    orrin::record(status);
    orrin::call_immediate_exit_hook("_exit");
    __real__exit(status);
}

extern "C" [[noreturn]] void __wrap__Exit(int status) {
    orrin::record(status);
    orrin::call_immediate_exit_hook("_Exit");
    __real__Exit(status);
}
