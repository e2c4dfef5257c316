/*
 * Checks what reaches the sink, byte for byte, when text goes through a terminal or a plain
 * output. Most tests give the output a StringSink over a local string, write, and compare that
 * string with the exact control sequences expected. Hand-made descriptions leave out one
 * capability after another to show which string is used or skipped in its place. Later tests count
 * the write calls of a descriptor sink, open an output from a fake environment, and check the
 * colour decision as a table.
 */
#include "runner/terminal/console_output.h"

#include "runner/test.h"

#include <map>
#include <string>
#include <vector>

#include "runner/terminal/terminal_lookup.h"

namespace terminal::console_output {

using namespace orrin;

namespace {

// Fills a description directly, without the parser. With nullopt the "colors" entry is missing
// altogether, which is a different case from a stored zero.
TerminalDescription description_with(std::map<std::string, std::string, std::less<>> strings, std::optional<std::uint32_t> colors) {
    TerminalDescription description;
    description.names = {"fake"};
    description.strings = std::move(strings);
    if (colors) description.numbers.emplace("colors", *colors);
    return description;
}

// The two strings that reset everything differ on purpose, so the expected bytes show which one
// was used: sgr0 gives ESC[m, while sgr with its first parameter zero skips the ;7 branch and
// gives ESC[0m.
const std::map<std::string, std::string, std::less<>> ansi_colours = {
    {"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[m"}, {"sgr", "\x1b[0%?%p1%t;7%;m"}, {"op", "\x1b[39m"}};

}  // namespace

// Removing either setab or the colors number must bring the count down to 0, even though setaf is
// still there.
ORRIN_TEST(terminal_output_colour_count_needs_setaf_and_setab) {
    std::string bytes;
    auto without_setab = ansi_colours;
    without_setab.erase("setab");
    expect_eq(TerminalOutput(std::make_unique<StringSink>(bytes), description_with(ansi_colours, 8)).colour_count(), 8u);
    expect_eq(TerminalOutput(std::make_unique<StringSink>(bytes), description_with(without_setab, 8)).colour_count(), 0u);
    expect_eq(TerminalOutput(std::make_unique<StringSink>(bytes), description_with(ansi_colours, std::nullopt)).colour_count(), 0u);
    return {};
}

// Each variant removes one more capability, so that the next reset string in the order sgr0, sgr,
// op has to take over.
ORRIN_TEST(terminal_output_write_coloured) {
    auto without_setab = ansi_colours;
    without_setab.erase("setab");
    auto sgr_only = ansi_colours;
    sgr_only.erase("sgr0");
    auto op_only = ansi_colours;
    op_only.erase("sgr0");
    op_only.erase("sgr");
    auto no_reset = op_only;
    no_reset.erase("op");
    auto padded = ansi_colours;
    padded["setaf"] = "$<2>\x1b[3%p1%dm$<5.5*/>";
    struct Case {
        std::string name;
        TerminalDescription description;
        TerminalColour colour;
        std::string expected;
    };
    // With 8 colours, bright green 10 becomes 10 - 8 = 2 and prints 32; with 16 colours it stays
    // 10 and the template prints 310. Where no foreground can be set, the text and the reset are
    // still written. The padded row expects both $<...> delays to vanish from the output.
    const std::vector<Case> cases = {
        {"green on 8 colours", description_with(ansi_colours, 8), colour_green, "\x1b[32mok\x1b[m"},
        {"bright falls back on 8 colours", description_with(ansi_colours, 8), 10, "\x1b[32mok\x1b[m"},
        {"bright kept on 16 colours", description_with(ansi_colours, 16), 10, "\x1b[310mok\x1b[m"},
        {"beyond the palette", description_with(ansi_colours, 8), 16, "ok\x1b[m"},
        {"no setab: reset only", description_with(without_setab, 8), colour_green, "ok\x1b[m"},
        {"no colors: reset only", description_with(ansi_colours, std::nullopt), colour_red, "ok\x1b[m"},
        {"sgr expanded with no parameters", description_with(sgr_only, 8), colour_red, "\x1b[31mok\x1b[0m"},
        {"op", description_with(op_only, 8), colour_cyan, "\x1b[36mok\x1b[39m"},
        {"no reset", description_with(no_reset, 8), colour_yellow, "\x1b[33mok"},
        {"padding removed", description_with(padded, 8), colour_green, "\x1b[32mok\x1b[m"},
    };
    for (const auto& row : cases) {
        auto _ = orrin::context(row.name);
        std::string bytes;
        TerminalOutput output(std::make_unique<StringSink>(bytes), row.description);
        // write_coloured() flushes by itself, so the bytes can be compared without a separate
        // flush().
        assert_true(output.write_coloured("ok", row.colour).has_value());
        expect_eq(bytes, row.expected);
    }
    return {};
}

// The boolean tells whether a control string was written, not whether the call failed. On 8
// colours, 9 falls back to 1 and counts as shown, while 16 lies outside the palette and gives
// false.
ORRIN_TEST(terminal_output_reports_what_it_wrote) {
    std::string bytes;
    auto no_reset = ansi_colours;
    no_reset.erase("sgr0");
    no_reset.erase("sgr");
    no_reset.erase("op");
    TerminalOutput output(std::make_unique<StringSink>(bytes), description_with(no_reset, 8));
    expect_eq(output.set_foreground(colour_red), true);
    expect_eq(output.set_foreground(9), true);
    expect_eq(output.set_foreground(8 + 8), false);
    expect_eq(output.reset_style(), false);
    return {};
}

// The setaf string holds an escape the expander doesn't know, so write_coloured() fails before its
// text is queued. What was pending earlier must survive that failure.
ORRIN_TEST(terminal_output_expansion_failure_is_invalid_data) {
    std::string bytes;
    auto broken = ansi_colours;
    broken["setaf"] = "\x1b[3%p1%ym";
    TerminalOutput output(std::make_unique<StringSink>(bytes), description_with(broken, 8));
    assert_true(output.write_text("before ").has_value());
    auto written = output.write_coloured("ok", colour_green);
    assert_false(written.has_value());
    expect_eq(written.error().describe(), "invalid data: unknown %-escape 'y'");
    // Text written earlier is still delivered; the broken item is not.
    assert_true(output.flush().has_value());
    expect_eq(bytes, "before ");
    return {};
}

// write_coloured() delivers "ok" at once, whereas "a" stays pending until write_plain() adds "b"
// and flushes both in order.
ORRIN_TEST(plain_output_no_control_bytes) {
    std::string bytes;
    PlainOutput output(std::make_unique<StringSink>(bytes));
    assert_true(output.write_coloured("ok", colour_green).has_value());
    assert_true(output.write_text("a").has_value());
    expect_eq(bytes, "ok");
    assert_true(output.write_plain("b").has_value());
    expect_eq(bytes, "okab");
    return {};
}

// Kept at namespace scope because recording_write() has no parameter through which a test could
// pass its own list. A test using it has to clear it first.
std::vector<std::string> calls;

// Reports the full size as written, so each recorded entry is one complete write.
std::int64_t recording_write(int, const char* data, std::size_t size) {
    calls.emplace_back(data, size);
    return static_cast<std::int64_t>(size);
}

ORRIN_TEST(descriptor_sink_one_write_per_flush) {
    calls.clear();
    PlainOutput output(std::make_unique<DescriptorSink>(1, recording_write));
    assert_true(output.write_text("one ").has_value());
    assert_true(output.write_text("two").has_value());
    expect_true(calls.empty());
    assert_true(output.flush().has_value());
    expect_eq(calls, (std::vector<std::string>{"one two"}));
    // A flush with nothing pending must not reach the descriptor; the count stays at one.
    assert_true(output.flush().has_value());
    expect_eq(calls.size(), 1u);
    return {};
}

// The terminal name and the directory are made up so that no description is found, and MSYSCON
// then selects the built-in one. Its reset is ESC[0m, which tells it apart from the ESC[m used in
// the tests above.
ORRIN_TEST(open_console_output_mintty_fallback_writes_the_built_in_strings) {
    TerminalEnvironment environment;
    environment.variable = [](std::string_view name) -> std::optional<std::string> {
        if (name == "TERM") return "orrin-no-such-terminal";
        if (name == "TERMINFO_DIRS") return "/nonexistent-orrin-directory";
        if (name == "MSYSCON") return "mintty.exe";
        return std::nullopt;
    };
    environment.home_directory = [] { return std::nullopt; };
    std::string bytes;
    auto output = open_console_output(std::make_unique<StringSink>(bytes), environment);
    assert_true(output->write_coloured("ok", colour_green).has_value());
    expect_eq(bytes, "\x1b[32mok\x1b[0m");
    return {};
}

// With no variable set at all, opening still succeeds and the coloured write comes out as bare
// text.
ORRIN_TEST(open_console_output_plain_without_term) {
    TerminalEnvironment environment;
    environment.variable = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    environment.home_directory = [] { return std::nullopt; };
    std::string bytes;
    auto output = open_console_output(std::make_unique<StringSink>(bytes), environment);
    assert_true(output->write_coloured("ok", colour_red).has_value());
    expect_eq(bytes, "ok");
    return {};
}

// Always and Never are paired with flags that would lead Auto to the opposite answer. Auto needs
// both capture and a terminal, so its last two rows take away one of them each.
ORRIN_TEST(decide_colour_modes_and_capture) {
    struct Case {
        ColorMode mode;
        bool no_capture;
        bool terminal;
        bool expected;
    };
    const std::vector<Case> cases = {
        {ColorMode::Always, true, false, true},  {ColorMode::Never, false, true, false},
        {ColorMode::Auto, false, true, true},    {ColorMode::Auto, true, true, false},
        {ColorMode::Auto, false, false, false},
    };
    for (const auto& row : cases) {
        // Packs the row into one number for the failure message: the lowest bit is the terminal
        // flag, the next is no_capture, and the mode sits above them.
        auto _ = orrin::context(static_cast<int>(row.mode) * 4 + row.no_capture * 2 + row.terminal);
        expect_eq(decide_colour(row.mode, row.no_capture, row.terminal), row.expected);
    }
    return {};
}

}  // namespace terminal::console_output
