#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrin {

enum class OptionKind {
    Flag,        // no value, at most once
    Value,       // exactly one value, at most once
    Repeatable,  // one value each time, any number of times
};

/// One declared option. At least one of `short_name` and `long_name` is present.
struct OptionDeclaration {
    char short_name = '\0';      // '\0': none
    std::string_view long_name;  // empty: none
    std::string_view hint;       // placeholder of the value, shown in the help row
    std::string_view help;       // may hold several lines
    OptionKind kind = OptionKind::Flag;
    bool shown = true;           // false: left out of the help rows
};

struct ScannedOption {
    std::size_t count = 0;            // how often it was given
    std::vector<std::string> values;  // in command-line order (none for a flag)
};

/// The scan of one argument list: `options` runs parallel to the declaration table.
struct ScanResult {
    std::vector<ScannedOption> options;
    std::vector<std::string> free_arguments;

    bool given(std::size_t index) const { return options[index].count > 0; }
    /// The last value of a value option, or nothing when it was not given.
    const std::string* value(std::size_t index) const {
        return options[index].values.empty() ? nullptr : &options[index].values.back();
    }
};

/// Scans `args` (the arguments after the invocation name) against `table`. The
/// first malformed argument, in argument order, gives the refusal message; after
/// a complete scan the first flag or value option given twice, in table order,
/// does.
std::expected<ScanResult, std::string> scan_arguments(std::span<const OptionDeclaration> table,
                                                      std::span<const std::string> args);

/// The help rows of the shown declarations, in table order, joined by line ends
/// (no line end after the last row).
std::string option_rows(std::span<const OptionDeclaration> table);

/// The help text wrapped into lines of at most `width` bytes (longer words stand
/// alone); blank lines are dropped and lines are never joined.
std::vector<std::string> wrap_help_text(std::string_view help, std::size_t width);

}  // namespace orrin
