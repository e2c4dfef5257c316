#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "byte_sink.h"
#include "capability_expansion.h"
#include "color_mode.h"
#include "terminal_description.h"
#include "../../runtime/io_error.h"

namespace orrin {

struct TerminalEnvironment;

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

/// Output without control strings. Text is held until flush(), which hands it
/// to the sink in one write.
class PlainOutput final : public ConsoleOutput {
public:
    explicit PlainOutput(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {}

    IoResult write_text(std::string_view text) override;
    IoResult flush() override;
    IoResult write_coloured(std::string_view text, TerminalColour colour) override;

private:
    std::unique_ptr<ByteSink> sink_;
    std::string pending_;
};

/// Output to a terminal whose control strings come from its description.
class TerminalOutput final : public ConsoleOutput {
public:
    TerminalOutput(std::unique_ptr<ByteSink> sink, TerminalDescription description);

    IoResult write_text(std::string_view text) override;
    IoResult flush() override;
    IoResult write_coloured(std::string_view text, TerminalColour colour) override;

    /// Writes the set-foreground string; false when the terminal cannot show the colour.
    std::expected<bool, IoError> set_foreground(TerminalColour colour);
    /// Writes the first of sgr0, sgr, op; false when it has none.
    std::expected<bool, IoError> reset_style();

    /// The colors number when setaf and setab both exist, else 0.
    std::uint32_t colour_count() const { return colour_count_; }
    const TerminalDescription& description() const { return description_; }

private:
    IoResult write_expansion(std::string_view capability, std::span<const CapabilityValue> parameters);

    std::unique_ptr<ByteSink> sink_;
    TerminalDescription description_;
    std::uint32_t colour_count_ = 0;
    StaticVariables static_variables_;
    std::string pending_;
};

/// A terminal output when a description of the user's terminal is found, plain
/// output otherwise. Never fails; the description is read here, once.
std::unique_ptr<ConsoleOutput> open_console_output();

/// Plain output to standard output, for a run or listing that colours nothing:
/// no terminal description is looked for.
std::unique_ptr<ConsoleOutput> open_plain_console_output();

/// The same as open_console_output(), writing to `sink` and reading `environment`.
std::unique_ptr<ConsoleOutput> open_console_output(std::unique_ptr<ByteSink> sink, const TerminalEnvironment& environment);

/// Whether coloured items are coloured: always, never, or (auto) when capture
/// is on and standard output is a terminal.
bool decide_colour(ColorMode mode, bool no_capture);

/// The same with the terminal test of standard output given.
bool decide_colour(ColorMode mode, bool no_capture, bool stdout_is_terminal);

}  // namespace orrin
