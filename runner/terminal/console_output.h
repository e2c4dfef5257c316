#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "runner/options/run_options.h"
#include "runtime/io_error.h"

namespace orrin {

/// A number of the 16-colour palette: 0 black, 1 red, 2 green, 3 yellow,
/// 4 blue, 5 magenta, 6 cyan, 7 white, 8-15 their bright forms.
using TerminalColour = std::uint32_t;
inline constexpr TerminalColour colour_red = 1;
inline constexpr TerminalColour colour_green = 2;
inline constexpr TerminalColour colour_yellow = 3;
inline constexpr TerminalColour colour_cyan = 6;

/// Standard output for the reports: a terminal with its own description
/// (colours through its control strings) or plain output.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;

    /// Writes every byte, then flushes.
    IoResult write_plain(std::string_view text);
    /// Writes every byte without flushing; flush() separately.
    virtual IoResult write_text(std::string_view text) = 0;
    virtual IoResult flush() = 0;
    /// Set foreground, text, reset, flush; plain output writes the text alone.
    virtual IoResult write_coloured(std::string_view text, TerminalColour colour) = 0;
};

/// A terminal output when a description of the user's terminal is found, plain
/// output otherwise. Never fails; the description is read here, once.
std::unique_ptr<ConsoleOutput> open_console_output();

/// Whether coloured items are coloured: always, never, or (auto) when capture
/// is on and standard output is a terminal.
bool decide_colour(ColorMode mode, bool no_capture);

}  // namespace orrin
