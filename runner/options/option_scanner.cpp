/*
 * Turns an argument list into per-option counts and values according to a declaration table, and
 * lays the same table out as help text. Scanning makes one pass that stops at the first malformed
 * word, then a second pass over the counts for options repeated against their kind. Results are
 * stored by table index, so callers address an option by its position in the table. The help side
 * builds each row's left part, pads it to a fixed column and fills in the wrapped description.
 */
#include "runner/options/option_scanner.h"

#include <optional>

#include "runtime/utf8.h"

namespace orrin {
namespace {

// Descriptions start after 24 bytes and wrap at 54, so a row stays within 78 bytes unless a single
// word is longer than the width.
constexpr std::size_t description_column = 24;
constexpr std::size_t description_width = 54;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::optional<std::size_t> find_short(std::span<const OptionDeclaration> table, char letter) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The '\0' test keeps an entry without a letter from matching a NUL byte inside an
        // argument.
        if (table[i].short_name != '\0' && table[i].short_name == letter) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_long(std::span<const OptionDeclaration> table, std::string_view name) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Entries without a long name are skipped, since otherwise the empty name in "--=x" would
        // match the first of them.
        if (!table[i].long_name.empty() && table[i].long_name == name) return i;
    }
    return std::nullopt;
}

std::string quoted_refusal(std::string_view before, std::string_view name, std::string_view after) {
    std::string message(before);
    message += '\'';
    message += name;
    message += '\'';
    message += after;
    return message;
}

std::string unrecognized(std::string_view name) { return quoted_refusal("Unrecognized option: ", name, ""); }
std::string missing_argument(std::string_view name) { return quoted_refusal("Argument to option ", name, " missing"); }

// The view points into the declaration itself, so it lasts only as long as the table entry; hence
// the parameter is a reference.
std::string_view display_name(const OptionDeclaration& option) {
    if (!option.long_name.empty()) return option.long_name;
    return std::string_view(&option.short_name, 1);
}

}  // namespace

std::expected<ScanResult, std::string> scan_arguments(std::span<const OptionDeclaration> table,
                                                      std::span<const std::string> args) {
    ScanResult result;
    // One slot per declaration up front, so options that were never given still have a count of 0
    // and the index lookups below stay in range.
    result.options.resize(table.size());
    const auto record = [&](std::size_t index) { ++result.options[index].count; };
    const auto record_value = [&](std::size_t index, std::string value) {
        ++result.options[index].count;
        result.options[index].values.push_back(std::move(value));
    };

    for (std::size_t position = 0; position < args.size(); ++position) {
        const std::string& word = args[position];
        // An empty word and a lone "-" are free arguments, and they do not end option scanning: in
        // "x -a y" the -a still counts.
        if (word.size() < 2 || word[0] != '-') {
            result.free_arguments.push_back(word);
            continue;
        }
        // Reached only when "--" stands where an option could; after an option that needs a value,
        // "--" has already been consumed as that value.
        if (word == "--") {
            result.free_arguments.insert(result.free_arguments.end(), args.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                                         args.end());
            break;
        }
        if (word[1] == '-') {
            const std::string_view body = std::string_view(word).substr(2);
            // Only the first '=' separates, so "--name=x=y" gives the value "x=y". Without one,
            // the npos length makes the name the whole body.
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            std::optional<std::string_view> attached;
            if (equals != std::string_view::npos) attached = body.substr(equals + 1);

            // A name of one byte is looked up as a letter, so "--v=3" means the same as "-v3". A
            // declared long name of a single byte would therefore never be found here.
            const std::optional<std::size_t> index = name.size() == 1 ? find_short(table, name[0]) : find_long(table, name);
            if (!index) return std::unexpected(unrecognized(name));
            if (table[*index].kind == OptionKind::Flag) {
                // An attached value counts even when empty: "--all=" is refused, while "--name="
                // records an empty string.
                if (attached) return std::unexpected(quoted_refusal("Option ", name, " does not take an argument"));
                record(*index);
            } else if (attached) {
                record_value(*index, std::string(*attached));
            } else if (position + 1 < args.size()) {
                // Consumes the next word whatever it looks like, so "--name --all" gives name the
                // value "--all".
                ++position;
                record_value(*index, args[position]);
            } else {
                return std::unexpected(missing_argument(name));
            }
            continue;
        }
        const std::string_view cluster = std::string_view(word).substr(1);
        // No step in the loop header: the body moves past the letter itself, so that what follows
        // can be taken as a value. For "-av3", a is a flag, then v finds "3" left over and takes
        // it.
        for (std::size_t at = 0; at < cluster.size();) {
            const std::optional<std::size_t> index = find_short(table, cluster[at]);
            // Quotes the whole character rather than its first byte, so a two-byte letter appears
            // intact in the message.
            if (!index) return std::unexpected(unrecognized(cluster.substr(at, decode_utf8(cluster, at).length)));
            const std::string_view letter = cluster.substr(at, 1);
            ++at;
            if (table[*index].kind == OptionKind::Flag) {
                record(*index);
            } else if (at < cluster.size()) {
                record_value(*index, std::string(cluster.substr(at)));
                break;
            } else if (position + 1 < args.size()) {
                // Only the last letter of a cluster gets here, so the loop ends after the next
                // word has been taken.
                ++position;
                record_value(*index, args[position]);
            } else {
                return std::unexpected(missing_argument(letter));
            }
        }
    }

    // Runs after the whole scan, so a malformed word takes precedence over a repetition. Order is
    // that of the table: "-b -b -a -a" names the entry for -a when that is declared first.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].kind != OptionKind::Repeatable && result.options[i].count > 1) {
            return std::unexpected(quoted_refusal("Option ", display_name(table[i]), " given more than once"));
        }
    }
    return result;
}

// Trims both ends, then fills each source line greedily, word by word. Runs of blanks inside a
// line shrink to one space. Widths are counted in bytes, not characters.
std::vector<std::string> wrap_help_text(std::string_view help, std::size_t width) {
    while (!help.empty() && is_blank(help.front())) help.remove_prefix(1);
    while (!help.empty() && is_blank(help.back())) help.remove_suffix(1);

    std::vector<std::string> lines;
    if (help.empty()) return lines;
    for (;;) {
        const std::size_t end = help.find('\n');
        std::string_view line = help.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::string current;
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && is_blank(line[at])) ++at;
            const std::size_t start = at;
            while (at < line.size() && !is_blank(line[at])) ++at;
            const std::string_view word = line.substr(start, at - start);
            if (word.empty()) break;
            // Length if the word were appended, including the separating space. With 50 bytes held
            // and width 54, a 3-byte word gives 54 and fits; a 4-byte one gives 55 and starts a
            // new line.
            const std::size_t joined = current.size() + (current.empty() ? 0 : 1) + word.size();
            if (joined <= width) {
                if (!current.empty()) current += ' ';
                current += word;
            } else {
                // Nothing is held when the first word is already too long; the check avoids
                // pushing an empty line before it.
                if (!current.empty()) lines.push_back(std::move(current));
                current.assign(word);
            }
        }
        // Flushes at each source line end, which keeps lines from being joined; a blank source
        // line holds nothing and so vanishes.
        if (!current.empty()) lines.push_back(std::move(current));

        if (end == std::string_view::npos) break;
        help.remove_prefix(end + 1);
    }
    return lines;
}

std::string option_rows(std::span<const OptionDeclaration> table) {
    bool any_short = false;
    // Looks at hidden declarations too, so a letter on an option that is not shown still causes
    // the padding.
    for (const OptionDeclaration& option : table) any_short = any_short || option.short_name != '\0';

    std::string rows;
    bool first = true;
    for (const OptionDeclaration& option : table) {
        if (!option.shown) continue;
        if (!first) rows += '\n';
        first = false;

        std::string row = "    ";
        if (option.short_name != '\0') {
            row += '-';
            row += option.short_name;
            row += option.long_name.empty() ? " " : ", ";
        } else if (any_short) {
            // As wide as "-a, ", so long names line up whether or not the option has a letter.
            row += "    ";
        }
        if (!option.long_name.empty()) {
            row += "--";
            row += option.long_name;
            row += ' ';
        }
        if (option.kind != OptionKind::Flag) row += option.hint;

        const std::string indent(description_column, ' ');
        // At least one blank must separate the two columns. A left part of 23 bytes is padded to
        // 24; one of 24 or more pushes the description onto the next line.
        if (row.size() < description_column) {
            row.resize(description_column, ' ');
        } else {
            row += '\n';
            row += indent;
        }
        const std::vector<std::string> lines = wrap_help_text(option.help, description_width);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                row += '\n';
                row += indent;
            }
            row += lines[i];
        }
        rows += row;
    }
    return rows;
}

}  // namespace orrin
