#include <atomic>
#include <cstdint>

#include "runtime/exit_status.h"

// The link options of orrin::runtime (--wrap=exit, --wrap=quick_exit) send the
// executable's calls of exit() and quick_exit() here; __real_* are the C
// library's own functions.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __real_quick_exit(int status);

namespace orrin {
namespace {

// The status in the low 32 bits, bit 32 set once a status was seen.
constexpr std::uint64_t seen_bit = std::uint64_t{1} << 32;
std::atomic<std::uint64_t> recorded{0};

void record(int status) noexcept { recorded.store(seen_bit | static_cast<std::uint32_t>(status)); }

}  // namespace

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
