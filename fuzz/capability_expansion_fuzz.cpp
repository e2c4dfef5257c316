// A parameterised string with parameters: expanded or refused with a message,
// never a crash or hang. Input layout: one byte whose low nibble (mod 10) is
// the parameter count and whose top bit makes the first parameter a string,
// then four little-endian bytes per numeric parameter, then the string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/terminal/capability_expansion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t count = (data[0] & 0x0f) % 10;
    bool string_first = (data[0] & 0x80) != 0;
    std::size_t position = 1;
    std::vector<orrin::CapabilityValue> parameters;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4 && position < size; ++b) value |= std::uint32_t{data[position++]} << (8 * b);
        if (i == 0 && string_first) parameters.emplace_back(std::string(value % 7, 'x'));
        else parameters.emplace_back(static_cast<std::int32_t>(value));
    }
    std::string_view capability(reinterpret_cast<const char*>(data) + position, size - position);
    orrin::StaticVariables statics;
    auto expanded = orrin::expand_capability(capability, parameters, &statics);
    if (expanded) {
        auto cleaned = orrin::remove_padding(*expanded);
        if (cleaned.size() > expanded->size()) __builtin_trap();
    } else if (expanded.error().message.empty()) {
        __builtin_trap();
    }
    return 0;
}
