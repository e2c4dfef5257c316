/*
 * Collects console text in a pending buffer and hands it to a byte sink on flush, either plain or
 * with the terminal's own colour sequences. A coloured item is queued as colour, text and reset,
 * then flushed as a whole, or dropped as a whole if one of these fails. The terminal form is
 * chosen when a terminal description is found, the plain form otherwise. Whether colour is wanted
 * at all is decided separately, from the mode, the capture setting and the kind of standard
 * output.
 */
#include "runner/terminal/console_output.h"

#include <vector>

#include "runner/terminal/terminal_lookup.h"

namespace orrin {

IoResult StringSink::write_all(std::string_view bytes) {
    target_.append(bytes);
    return {};
}

IoResult ConsoleOutput::write_plain(std::string_view text) {
    auto written = write_text(text);
    if (!written) return written;
    // Sends whatever was pending before as well, so the order of the output is kept.
    return flush();
}

namespace {

/// Hands the pending bytes to the sink; they are dropped even when the write fails.
IoResult flush_pending(ByteSink& sink, std::string& pending) {
    // With nothing pending the sink isn't called at all.
    if (pending.empty()) return {};
    auto written = sink.write_all(pending);
    pending.clear();
    return written;
}

}  // namespace

IoResult PlainOutput::write_text(std::string_view text) {
    pending_.append(text);
    return {};
}

IoResult PlainOutput::flush() { return flush_pending(*sink_, pending_); }

IoResult PlainOutput::write_coloured(std::string_view text, TerminalColour) { return write_plain(text); }

TerminalOutput::TerminalOutput(std::unique_ptr<ByteSink> sink, TerminalDescription description)
    : sink_(std::move(sink)), description_(std::move(description)) {
    auto* colors = description_.number_capability("colors");
    // The number of colours is taken over only if the terminal can also set foreground and
    // background.
    if (colors && description_.string_capability("setaf") && description_.string_capability("setab")) {
        colour_count_ = *colors;
    }
}

IoResult TerminalOutput::write_text(std::string_view text) {
    pending_.append(text);
    return {};
}

IoResult TerminalOutput::flush() { return flush_pending(*sink_, pending_); }

IoResult TerminalOutput::write_expansion(std::string_view capability, std::span<const CapabilityValue> parameters) {
    // The static variables belong to this output, so a value that one capability stores in A-Z is
    // there for the next.
    auto expanded = expand_capability(capability, parameters, &static_variables_);
    if (!expanded) return std::unexpected(IoError::invalid_data(std::move(expanded.error().message)));
    // Delays are for the terminal libraries' padding; sent as they stand, they would show up as text.
    return write_text(remove_padding(*expanded));
}

std::expected<bool, IoError> TerminalOutput::set_foreground(TerminalColour colour) {
    // A bright colour the terminal lacks falls back to its basic one: with 8 colours, 12 becomes
    // 4. With 16 or more it stays 12.
    if (colour >= 8 && colour <= 15 && colour >= colour_count_) colour -= 8;
    auto* setaf = description_.string_capability("setaf");
    // colour_count_ comes from a non-negative 32-bit number, so the colour fits.
    if (colour >= colour_count_ || setaf == nullptr) return false;
    std::vector<CapabilityValue> parameters{static_cast<std::int32_t>(colour)};
    auto written = write_expansion(*setaf, parameters);
    if (!written) return std::unexpected(written.error());
    return true;
}

std::expected<bool, IoError> TerminalOutput::reset_style() {
    // Uses the first of these the terminal has. They are expanded without parameters, which
    // therefore read as 0. Having none of them gives false, which is not an error.
    for (auto name : {"sgr0", "sgr", "op"}) {
        if (auto* capability = description_.string_capability(name)) {
            auto written = write_expansion(*capability, {});
            if (!written) return std::unexpected(written.error());
            return true;
        }
    }
    return false;
}

IoResult TerminalOutput::write_coloured(std::string_view text, TerminalColour colour) {
    // Remembers the length so that a failure can cut off exactly what this item added.
    auto earlier = pending_.size();
    auto result = [&]() -> IoResult {
        // Only an error stops the item. If the colour isn't available, the result is false and the
        // text goes out uncoloured.
        if (auto set = set_foreground(colour); !set) return std::unexpected(set.error());
        if (auto written = write_text(text); !written) return written;
        if (auto reset = reset_style(); !reset) return std::unexpected(reset.error());
        return {};
    }();
    if (!result) {
        // Text written before this item stays pending; the broken item does not.
        pending_.resize(earlier);
        return result;
    }
    return flush();
}

std::unique_ptr<ConsoleOutput> open_console_output(std::unique_ptr<ByteSink> sink, const TerminalEnvironment& environment) {
    // Without a description the output falls back to plain. The sink is moved in just one of the
    // two branches.
    if (auto description = find_terminal_description(environment)) {
        return std::make_unique<TerminalOutput>(std::move(sink), std::move(*description));
    }
    return std::make_unique<PlainOutput>(std::move(sink));
}

std::unique_ptr<ConsoleOutput> open_console_output() {
    return open_console_output(std::make_unique<DescriptorSink>(1), process_terminal_environment());
}

std::unique_ptr<ConsoleOutput> open_plain_console_output() {
    return std::make_unique<PlainOutput>(std::make_unique<DescriptorSink>(1));
}

bool decide_colour(ColorMode mode, bool no_capture, bool stdout_is_terminal) {
    switch (mode) {
        case ColorMode::Always: return true;
        case ColorMode::Never: return false;
        case ColorMode::Auto: break;
    }
    // Reached only for Auto, which needs a terminal and capturing left on. Always and Never ignore
    // both.
    return !no_capture && stdout_is_terminal;
}

bool decide_colour(ColorMode mode, bool no_capture) { return decide_colour(mode, no_capture, is_terminal(1)); }

}  // namespace orrin
