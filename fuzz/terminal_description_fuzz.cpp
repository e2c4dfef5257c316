// Any bytes as a compiled terminal description: refused or read, never a
// crash, over-read or hang; what is read is then expanded as the console
// output would expand it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/terminal/capability_expansion.h"
#include "runner/terminal/terminal_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto description = orrin::parse_terminal_description(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!description) return 0;
    for (const char* name : {"setaf", "sgr0", "sgr", "op"}) {
        if (const auto* capability = description->string_capability(name)) {
            if (auto expanded = orrin::expand_capability(*capability, {2})) (void)orrin::remove_padding(*expanded);
        }
    }
    return 0;
}
