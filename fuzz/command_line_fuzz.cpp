// Any argument list (NUL-separated, invocation name first) with an empty
// environment: parsing answers with options, help or one refusal and never
// lets a stop escape, since only bad environment settings stop it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/options/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> raw(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) raw.emplace_back();
        else raw.back() += static_cast<char>(data[i]);
    }
    // The runner takes only texts; other bytes are refused before parsing.
    auto arguments = orrin::arguments_as_text(raw);
    if (!arguments) return 0;

    orrin::CommandLineContext context;
    std::string output;
    std::string errors;
    context.write_output = [&](std::string_view text) { output += text; };
    context.write_error = [&](std::string_view text) { errors += text; };
    auto outcome = orrin::parse_command_line(*arguments, context);
    if (std::holds_alternative<orrin::HelpShown>(outcome) && output.empty()) __builtin_trap();
    if (auto* refused = std::get_if<orrin::Refused>(&outcome); refused && refused->message.empty()) __builtin_trap();
    return 0;
}
