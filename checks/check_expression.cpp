/*
 * Finds the source text of a failed check's call and adds it to the failure message. A line and
 * column become an offset, the called name is read backwards from the parenthesis there, and a
 * small reader copies the arguments forwards until the brackets balance. Any step that cannot be
 * completed gives nothing, and the message then goes out unchanged. File contents come from a
 * process-wide cache under a mutex, so failures on several threads can look up their calls at
 * once.
 */
#include "checks/check_expression.h"

#include <map>
#include <memory>
#include <mutex>

#include "runtime/source_file.h"
#include "runtime/source_roots.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

/// Larger sources are not read: the report would wait on them.
constexpr std::size_t largest_source = std::size_t{8} << 20;
/// Longer calls are not shown: a closing parenthesis that far away is more
/// likely a misreading than a check.
constexpr std::size_t longest_call = 4096;

bool identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The newline is left out on purpose: the reader handles line breaks apart, because the line after
// one may be a preprocessor line.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<std::size_t> offset_of(std::string_view source, unsigned line, unsigned column) {
    if (line == 0 || column == 0) return std::nullopt;
    std::size_t start = 0;
    for (unsigned at = 1; at < line; ++at) {
        const std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    if (column - 1 >= end - start) return std::nullopt;
    return start + column - 1;
}

/// Where the called name before the parenthesis at `open` starts, qualifiers
/// and template arguments included, when its own name is assert_* or expect_*.
std::optional<std::size_t> call_name_start(std::string_view source, std::size_t open) {
    std::size_t at = open;
    // Template arguments are skipped backwards by counting angle brackets. For
    // assert_throws<std::vector<int>>( the depth goes 1, 2, 1, 0 and the scan stops at the outer
    // '<', just after the name.
    if (at > 0 && source[at - 1] == '>') {
        int depth = 0;
        do {
            const char c = source[--at];
            if (c == '>') {
                ++depth;
            } else if (c == '<') {
                --depth;
            } else if (c == '\n' || c == ';' || c == '{' || c == '}') {
                // These characters suggest that the scan has run out of an argument list into
                // other code, so template arguments spread over lines show nothing.
                return std::nullopt;
            }
        } while (depth > 0 && at > 0);
        if (depth != 0) return std::nullopt;
    }
    const std::size_t name_end = at;
    while (at > 0 && identifier_char(source[at - 1])) --at;
    const std::string_view name = source.substr(at, name_end - at);
    // Only the last name is tested, before the qualifiers are added, so orrin::assert_eq passes
    // and assert_util::run does not.
    if (!name.starts_with("assert_") && !name.starts_with("expect_")) return std::nullopt;
    while (at >= 2 && source[at - 1] == ':' && source[at - 2] == ':') {
        at -= 2;
        while (at > 0 && identifier_char(source[at - 1])) --at;
    }
    return at;
}

/// Whether the quote at `at` separates digits (1'000'000) rather than opening a character.
bool digit_separator(std::string_view source, std::size_t at) {
    // Walks back to the start of the token: in 1'000'000 it begins with a digit, so the quote
    // separates digits, while in u8'a' it begins with a letter, so the quote opens a character.
    std::size_t start = at;
    while (start > 0 && (identifier_char(source[start - 1]) || source[start - 1] == '\'' || source[start - 1] == '.')) {
        --start;
    }
    return start < at && source[start] >= '0' && source[start] <= '9';
}

/// Copies the arguments of the call opening at `open` through its closing
/// parenthesis, or nothing when they do not close where a call could.
class CallReader {
public:
    CallReader(std::string_view source, std::size_t open) : source_(source), at_(open) {}

    // Works once per reader, since the result is moved out. All three bracket kinds share one
    // depth, which the opening parenthesis raises to 1; the call ends when it is back at 0.
    // Comments and literals are taken before brackets are counted, so a ')' inside them closes
    // nothing.
    std::optional<std::string> read() {
        int depth = 0;
        while (at_ < source_.size() && out_.size() <= longest_call) {
            const char c = source_[at_];
            if (c == '\n') {
                if (!line_break()) return std::nullopt;
            } else if (blank(c)) {
                // After a comment or a line break one space is already owed, so further blanks are
                // dropped.
                if (!pending_space_) out_ += c;
                ++at_;
            } else if (source_.substr(at_, 2) == "//") {
                // Stops on the newline rather than past it, so that the next round joins the
                // lines.
                at_ = source_.find('\n', at_);
                if (at_ == std::string_view::npos) return std::nullopt;
            } else if (source_.substr(at_, 2) == "/*") {
                const std::size_t end = source_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return std::nullopt;
                at_ = end + 2;
                trim_and_pend();
            } else if (c == '"') {
                if (!(raw_string_prefix() ? raw_string() : quoted('"'))) return std::nullopt;
            } else if (c == '\'' && !digit_separator(source_, at_)) {
                if (!quoted('\'')) return std::nullopt;
            } else {
                if (c == '(' || c == '[' || c == '{') ++depth;
                if (c == ')' || c == ']' || c == '}') --depth;
                put(c);
                ++at_;
                if (depth == 0) return std::move(out_);
                if (depth < 0) return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    void trim_and_pend() {
        while (!out_.empty() && blank(out_.back())) out_.pop_back();
        pending_space_ = true;
    }

    // Pays the owed space only where it reads well: with line breaks after "f(", "a," and "b", the
    // result is f(a, b).
    void put(char c) {
        if (pending_space_ && !out_.empty()) {
            const char before = out_.back();
            if (before != '(' && before != '[' && !blank(before) && c != ')' && c != ']' && c != ',') out_ += ' ';
        }
        pending_space_ = false;
        out_ += c;
    }

    /// Joins the next line; a preprocessor line inside the call gives up.
    bool line_break() {
        trim_and_pend();
        ++at_;
        while (at_ < source_.size() && (blank(source_[at_]) || source_[at_] == '\n')) ++at_;
        return at_ < source_.size() && source_[at_] != '#';
    }

    bool raw_string_prefix() const {
        // The prefix has already been copied as ordinary characters by the time its quote is
        // reached, so it is looked for behind the quote. The whole identifier must match: a name
        // that merely ends in R does not count.
        if (at_ == 0 || source_[at_ - 1] != 'R') return false;
        std::size_t start = at_ - 1;
        while (start > 0 && identifier_char(source_[start - 1])) --start;
        const std::string_view prefix = source_.substr(start, at_ - start);
        return prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR";
    }

    bool raw_string() {
        const std::size_t open = source_.find('(', at_);
        // A raw string's delimiter has at most 16 characters, which puts the parenthesis at most
        // 17 places after the quote.
        if (open == std::string_view::npos || open - at_ > 17) return false;
        // For R"x(a)"b)x" the closing text is )x" and so the )" after the a does not end the
        // string.
        const std::string closing = ")" + std::string(source_.substr(at_ + 1, open - at_ - 1)) + "\"";
        const std::size_t end = source_.find(closing, open);
        if (end == std::string_view::npos) return false;
        const std::size_t after = end + closing.size();
        // Appended without put(), because copying the R has already settled any owed space.
        out_ += source_.substr(at_, after - at_);
        at_ = after;
        return true;
    }

    bool quoted(char quote) {
        put(quote);
        for (++at_; at_ < source_.size(); ++at_) {
            const char c = source_[at_];
            if (c == '\n') return false;
            out_ += c;
            // An escaped character is copied together with its backslash, so \" does not end the
            // literal. A backslash before a line break is not paired, and the next round then
            // gives up.
            if (c == '\\' && at_ + 1 < source_.size() && source_[at_ + 1] != '\n') {
                out_ += source_[++at_];
            } else if (c == quote) {
                ++at_;
                return true;
            }
        }
        return false;
    }

    std::string_view source_;
    std::size_t at_;
    std::string out_;
    bool pending_space_ = false;
};

using SourceText = std::shared_ptr<const std::optional<std::string>>;

// An entry with an empty optional records a file that could not be used, so it is not tried again.
// The transparent comparison lets find() take a string_view without building a string.
struct SourceCache {
    std::mutex lock;
    std::map<std::string, SourceText, std::less<>> files;
};

SourceCache& source_cache() {
    static SourceCache cache;
    return cache;
}

std::optional<std::string> read_source(std::string_view file) {
    const std::string path(file);
    if (!path.starts_with('/')) {
        // For a relative path the source roots are tried in order and the first that yields text
        // wins; the path as given comes last.
        for (const std::string& root : added_source_roots()) {
            const std::string under_root = root.ends_with('/') ? root + path : root + "/" + path;
            if (std::optional<std::string> text = read_source_unchanged_since_build(under_root, largest_source)) {
                return text;
            }
        }
    }
    return read_source_unchanged_since_build(path, largest_source);
}

SourceText cached_source(std::string_view file) {
    SourceCache& cache = source_cache();
    {
        std::lock_guard guard(cache.lock);
        if (const auto found = cache.files.find(file); found != cache.files.end()) return found->second;
    }
    // Read outside the lock: two threads may read one file, and the first kept wins.
    auto text = std::make_shared<const std::optional<std::string>>(read_source(file));
    std::lock_guard guard(cache.lock);
    // try_emplace leaves an existing entry alone, so threads that raced here all return the same
    // text. The shared pointer lets callers use it after the lock is released.
    return cache.files.try_emplace(std::string(file), std::move(text)).first->second;
}

}  // namespace

std::optional<std::string> check_call_text(std::string_view source, unsigned line, unsigned column) {
    const std::optional<std::size_t> open = offset_of(source, line, column);
    if (!open || source[*open] != '(') return std::nullopt;
    const std::optional<std::size_t> name = call_name_start(source, *open);
    if (!name) return std::nullopt;
    std::optional<std::string> arguments = CallReader(source, *open).read();
    if (!arguments) return std::nullopt;
    return std::string(source.substr(*name, *open - *name)) + *arguments;
}

std::optional<std::string> check_call_text_in_file(std::string_view file, unsigned line, unsigned column) {
    // Held in a local, so the text outlives the views taken into it below.
    const SourceText source = cached_source(file);
    if (!*source) return std::nullopt;
    return check_call_text(**source, line, column);
}

std::string with_check_source(std::string message, const std::source_location& location) {
    // Tested first, so that no file is read when details are off.
    if (!report_details_shown()) return message;
    const std::optional<std::string> call =
        check_call_text_in_file(location.file_name(), location.line(), location.column());
    if (!call) return message;
    const std::string line = "\n check: " + *call;
    const std::size_t first_line_end = message.find('\n');
    if (first_line_end == std::string::npos) {
        message += line;
    } else {
        // The added line begins with its own newline and goes in before the existing one:
        // "m\nrest" becomes "m", the check line, then "rest".
        message.insert(first_line_end, line);
    }
    return message;
}

}  // namespace orrin
