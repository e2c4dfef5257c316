#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "option_scanner.h"
#include "run_options.h"
#include "settings.h"

namespace orrin {

/// The help text has been printed; nothing is to be run.
struct HelpShown {};
/// The command line is refused; the runner writes "error: " and the message.
struct Refused {
    std::string message;
};
using ParseOutcome = std::variant<RunOptions, HelpShown, Refused>;

/// What parsing reads and writes besides its arguments.
struct CommandLineContext {
    /// The runner's settings, read before parsing.
    RunnerSettings settings;
    /// Writes to standard output (the help text).
    std::function<void(std::string_view)> write_output;
    /// Writes to standard error (the --logfile warning, which has no line end).
    std::function<void(std::string_view)> write_error;
};

/// `settings` with standard output and standard error, each text flushed at
/// once. A failed write to standard output stops the program.
CommandLineContext process_context(const RunnerSettings& settings);

/// The runner's option table: the 23 shown options in help order, then the
/// hidden --nocapture.
std::span<const OptionDeclaration> runner_options();

/// Turns the whole argument list (invocation name first) into run options,
/// prints the help text, or refuses the command line. A setting is looked at
/// only when an option needs it. An invalid ORRIN_TEST_SHUFFLE_SEED or
/// time-threshold setting stops the program (raise_stop).
ParseOutcome parse_command_line(std::span<const std::string> args, const RunnerSettings& settings);
ParseOutcome parse_command_line(std::span<const std::string> args, const CommandLineContext& context);

/// The complete help text for `invocation_name` ("..." when the argument list is empty).
std::string usage_text(std::string_view invocation_name);

/// The process arguments as texts, or the message naming the first argument
/// (0 is the invocation name) that is not valid UTF-8.
std::expected<std::vector<std::string>, std::string> arguments_as_text(std::span<const std::string> raw);

/// The same, stopping the program (raise_stop) with that message.
std::vector<std::string> process_arguments(std::span<const std::string> raw);

}  // namespace orrin
