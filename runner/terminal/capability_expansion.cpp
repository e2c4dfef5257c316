// Parameterised capability strings as terminfo(5) describes them under
// "Parameterized Strings". Numbers are 32-bit and wrap like the terminal
// libraries' int arithmetic; division by zero yields 0 as those libraries do.
#include "runner/terminal/capability_expansion.h"

#include <charconv>
#include <optional>
#include <vector>

namespace orrin {
namespace {

// %p takes a single digit 1-9, which maps to indexes 0-8 of the parameter array.
constexpr std::size_t max_parameters = 9;
// Limits both width and precision, so a few digits in a capability can't ask for a huge string.
// 4096 itself is accepted.
constexpr std::size_t max_field_width = 4096;

std::unexpected<CapabilityError> failure(std::string message) {
    return std::unexpected(CapabilityError{std::move(message)});
}

// Shows printable ASCII in quotes and other bytes as two hex digits, so 1 becomes "byte 0x01". The
// unsigned cast keeps bytes from 0x80 up from turning into negative indexes.
std::string quoted(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
    constexpr std::string_view digits = "0123456789abcdef";
    return std::string("byte 0x") + digits[byte >> 4] + digits[byte & 15];
}

// Keeps the low 32 bits and reads them as signed: 2147483648 becomes -2147483648.
std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

struct FormatSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    // Absent and 0 differ: the number 0 prints as "0" without a precision and as nothing with
    // precision 0.
    std::optional<std::size_t> precision;
    char conversion = 'd';
};

// The width is a minimum, so longer text is never cut here. Zeros go between prefix and body: -42
// with %05d has prefix "-", body "42" and two fill characters, giving "-0042". Left alignment wins
// over zero fill.
std::string pad(std::string prefix, std::string body, const FormatSpec& field, bool zero_allowed) {
    std::size_t length = prefix.size() + body.size();
    if (length >= field.width) return prefix + body;
    std::string fill(field.width - length, ' ');
    if (field.left) return prefix + body + fill;
    if (field.zero && zero_allowed) return prefix + std::string(fill.size(), '0') + body;
    return fill + prefix + body;
}

// Only 'd' treats the value as signed. The octal and hex conversions print its 32-bit pattern, so
// -1 in hex is ffffffff.
std::string format_number(std::int32_t value, const FormatSpec& field) {
    std::string prefix;
    std::uint64_t magnitude;
    int base = 10;
    if (field.conversion == 'd') {
        // Widened before negating, because the negation of -2147483648 doesn't fit in 32 bits.
        magnitude = value < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)) : static_cast<std::uint64_t>(value);
        if (value < 0) prefix = "-";
        else if (field.plus) prefix = "+";
        else if (field.space) prefix = " ";
    } else {
        magnitude = static_cast<std::uint32_t>(value);
        base = field.conversion == 'o' ? 8 : 16;
    }
    // The magnitude stays below 2^32, which is at most 11 octal digits, so to_chars has room and
    // its error code needs no check.
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base).ptr;
    std::string digits(buffer, end);
    if (field.conversion == 'X') {
        for (auto& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    if (field.precision) {
        // Precision is a minimum digit count: 7 with .3 becomes 007, while 0 with .0 loses its
        // only digit.
        if (*field.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < *field.precision) digits.insert(0, *field.precision - digits.size(), '0');
    }
    // Octal gets its marker as a leading digit, and only if none is there: 255 gives 0377, 0 stays
    // 0, and the empty digits of %#.0o become 0.
    if (field.alternate && field.conversion == 'o' && (digits.empty() || digits.front() != '0')) digits.insert(0, "0");
    if (field.alternate && magnitude != 0 && field.conversion == 'x') prefix = "0x";
    if (field.alternate && magnitude != 0 && field.conversion == 'X') prefix = "0X";
    // A precision switches zero fill off, as in printf, so 7 with %06.3d is padded with spaces to
    // "   007".
    return pad(prefix, digits, field, !field.precision);
}

// Cuts to the precision, counted in bytes, before padding to the width. The zero flag has no
// effect on strings.
std::string format_string(const std::string& value, const FormatSpec& field) {
    std::string body = value;
    if (field.precision && body.size() > *field.precision) body.resize(*field.precision);
    return pad({}, body, field, false);
}

// Interprets one capability string in a single pass. The helpers share position_, and each leaves
// it just after what it consumed, so run() can carry on from there. An object serves one
// expansion, since run() moves the output out and doesn't reset the stack or cursor.
class Expander {
public:
    Expander(std::string_view text, std::span<const CapabilityValue> parameters, StaticVariables& statics)
        : text_(text), statics_(statics) {
        // Parameters are copied, so %i doesn't touch the caller's values. Entries past the ninth
        // are ignored, and missing ones keep the variant's default, the number 0.
        for (std::size_t i = 0; i < parameters.size() && i < max_parameters; ++i) parameters_[i] = parameters[i];
    }

    std::expected<std::string, CapabilityError> run() {
        while (position_ < text_.size()) {
            char c = text_[position_++];
            if (c != '%') {
                output_ += c;
                continue;
            }
            if (position_ >= text_.size()) return failure("capability string ends after '%'");
            auto step = escape(text_[position_++]);
            if (!step) return std::unexpected(step.error());
        }
        return std::move(output_);
    }

private:
    using Step = std::expected<void, CapabilityError>;

    Step escape(char op) {
        switch (op) {
            case '%': output_ += '%'; return {};
            case 'c': {
                auto value = pop_number(op);
                if (!value) return std::unexpected(value.error());
                // A NUL would end the string for the terminal libraries; they send 0x80 instead.
                auto byte = static_cast<unsigned char>(*value);
                // Only the low eight bits count, so 256 is sent as 0x80 just like 0.
                output_ += static_cast<char>(byte == 0 ? 0x80 : byte);
                return {};
            }
            case 'p': {
                if (position_ >= text_.size() || text_[position_] < '1' || text_[position_] > '9') {
                    return failure("%p must be followed by a parameter number 1-9");
                }
                stack_.push_back(parameters_[static_cast<std::size_t>(text_[position_++] - '1')]);
                return {};
            }
            case 'P': return set_variable();
            case 'g': return get_variable();
            case '\'': {
                // Both the character and its closing quote must be present. The character may
                // itself be a quote or a percent sign.
                if (position_ + 1 >= text_.size() || text_[position_ + 1] != '\'') {
                    return failure("unterminated character constant");
                }
                // Going through unsigned char makes byte 0xff push 255 instead of -1 where char is
                // signed.
                stack_.push_back(static_cast<std::int32_t>(static_cast<unsigned char>(text_[position_])));
                position_ += 2;
                return {};
            }
            case '{': return integer_constant();
            case 'l': {
                auto value = pop(op);
                if (!value) return std::unexpected(value.error());
                auto* text = std::get_if<std::string>(&*value);
                if (!text) return failure("%l needs a string, found a number");
                stack_.push_back(wrap(static_cast<std::int64_t>(text->size())));
                return {};
            }
            case '+': case '-': case '*': case '/': case 'm':
            case '&': case '|': case '^': case '=': case '>': case '<': case 'A': case 'O':
                return binary(op);
            case '!': case '~': {
                auto value = pop_number(op);
                if (!value) return std::unexpected(value.error());
                // The logical form yields 1 or 0, the bitwise one flips all the bits: ~0 is -1.
                stack_.push_back(op == '!' ? std::int32_t{*value == 0} : ~*value);
                return {};
            }
            case 'i':
                // Changes the stored parameters, so only a %p that comes after %i sees the new
                // values: 1, 2, 3 read as 2, 3, 3. String parameters are left as they are.
                for (std::size_t i = 0; i < 2; ++i) {
                    if (auto* number = std::get_if<std::int32_t>(&parameters_[i])) *number = wrap(std::int64_t{*number} + 1);
                }
                return {};
            // The markers need no work when reached. The condition between %? and %t runs like
            // other text, and only %t and %e move the cursor.
            case '?': case ';': return {};
            case 't': {
                auto value = pop_number(op);
                if (!value) return std::unexpected(value.error());
                // A zero condition jumps past the matching %e, or past %; if there is no else
                // part. Otherwise the then part simply runs on. In an else-if chain the jump lands
                // on the next condition.
                if (*value == 0) skip(true);
                return {};
            }
            // In a well-formed conditional, running into %e means the then part has just finished,
            // so the rest up to %; is skipped.
            case 'e': skip(false); return {};
            default:
                // Gives the character back, because it may already be a flag, a width digit or the
                // conversion: in %5d it is the 5.
                --position_;
                return format();
        }
    }

    // The operator character is used only in the error message.
    std::expected<CapabilityValue, CapabilityError> pop(char op) {
        if (stack_.empty()) return failure(std::string("stack is empty for %") + op);
        auto value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }

    // The value leaves the stack even if it is a string. That does no harm, as the error ends the
    // expansion.
    std::expected<std::int32_t, CapabilityError> pop_number(char op) {
        auto value = pop(op);
        if (!value) return std::unexpected(value.error());
        auto* number = std::get_if<std::int32_t>(&*value);
        if (!number) return failure(std::string("%") + op + " needs a number, found a string");
        return *number;
    }

    Step binary(char op) {
        // The operand pushed last is the right one, so it comes off first: %{7}%{2}%- computes 7 -
        // 2.
        auto right = pop_number(op);
        if (!right) return std::unexpected(right.error());
        auto left = pop_number(op);
        if (!left) return std::unexpected(left.error());
        // In 64 bits no operation on two 32-bit operands overflows, not even -2147483648 / -1. The
        // result is cut back to 32 bits once, by wrap() below.
        std::int64_t a = *left;
        std::int64_t b = *right;
        std::int64_t result = 0;
        switch (op) {
            case '+': result = a + b; break;
            case '-': result = a - b; break;
            case '*': result = a * b; break;
            // Division truncates toward zero and the remainder follows the left operand's sign: -7
            // and 2 give -3 and -1.
            case '/': result = b == 0 ? 0 : a / b; break;
            case 'm': result = b == 0 ? 0 : a % b; break;
            case '&': result = a & b; break;
            case '|': result = a | b; break;
            case '^': result = a ^ b; break;
            case '=': result = a == b; break;
            case '>': result = a > b; break;
            case '<': result = a < b; break;
            case 'A': result = a != 0 && b != 0; break;
            case 'O': result = a != 0 || b != 0; break;
        }
        stack_.push_back(wrap(result));
        return {};
    }

    // Returns an index 0-25 and reports through is_static which of the two arrays it belongs to.
    // The cursor moves only past a valid name.
    std::optional<std::size_t> variable_index(bool& is_static) {
        if (position_ >= text_.size()) return std::nullopt;
        char name = text_[position_];
        if (name >= 'a' && name <= 'z') is_static = false;
        else if (name >= 'A' && name <= 'Z') is_static = true;
        else return std::nullopt;
        ++position_;
        return static_cast<std::size_t>(name - (is_static ? 'A' : 'a'));
    }

    Step set_variable() {
        bool is_static = false;
        // The name is read before the value is popped, so a bad name is reported even when the
        // stack is empty too.
        auto index = variable_index(is_static);
        if (!index) return failure("%P must be followed by a variable name a-z or A-Z");
        auto value = pop('P');
        if (!value) return std::unexpected(value.error());
        (is_static ? statics_.values : dynamic_)[*index] = std::move(*value);
        return {};
    }

    Step get_variable() {
        bool is_static = false;
        auto index = variable_index(is_static);
        if (!index) return failure("%g must be followed by a variable name a-z or A-Z");
        // Pushes a copy, so a variable can be read repeatedly. One that was never set reads as the
        // number 0.
        stack_.push_back((is_static ? statics_.values : dynamic_)[*index]);
        return {};
    }

    Step integer_constant() {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            // Unsigned arithmetic makes long constants wrap instead of overflowing a signed type:
            // 4294967295 ends up as -1.
            value = value * 10 + static_cast<std::uint32_t>(text_[position_++] - '0');
            ++digits;
        }
        // A sign isn't a digit, so %{-1} is refused. A capability gets -1 by computing it, as in
        // %{0}%{1}%-.
        if (digits == 0 || position_ >= text_.size() || text_[position_] != '}') {
            return failure("integer constant must be digits closed by '}'");
        }
        ++position_;
        stack_.push_back(static_cast<std::int32_t>(value));
        return {};
    }

    // No digits at all count as 0, so a plain %d has width 0 and "%.d" has precision 0.
    std::optional<std::size_t> read_count() {
        std::size_t value = 0;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            value = value * 10 + static_cast<std::size_t>(text_[position_++] - '0');
            // Tested after each digit, so the value can't pass 40969 and overflow, however many
            // digits follow.
            if (value > max_field_width) return std::nullopt;
        }
        return value;
    }

    /// %[[:]flags][width[.precision]][doxXs]
    Step format() {
        FormatSpec field;
        // There is a character to read here, because escape() has just stepped back onto it.
        bool colon = text_[position_] == ':';
        if (colon) ++position_;
        // Without the colon, '-' and '+' right after the percent sign are arithmetic operators, so
        // they count as flags only behind it.
        std::string_view flags = colon ? "-+# 0" : "# 0";
        // Leading zeros are taken here as flags, before the width is read: 05 means zero fill and
        // width 5.
        while (position_ < text_.size() && flags.find(text_[position_]) != std::string_view::npos) {
            switch (text_[position_++]) {
                case '-': field.left = true; break;
                case '+': field.plus = true; break;
                case '#': field.alternate = true; break;
                case ' ': field.space = true; break;
                case '0': field.zero = true; break;
            }
        }
        auto width = read_count();
        if (!width) return failure("field width is too large");
        field.width = *width;
        if (position_ < text_.size() && text_[position_] == '.') {
            ++position_;
            auto precision = read_count();
            if (!precision) return failure("field precision is too large");
            field.precision = *precision;
        }
        if (position_ >= text_.size()) return failure("capability string ends inside a %-escape");
        char conversion = text_[position_++];
        if (std::string_view("doxXs").find(conversion) == std::string_view::npos) {
            return failure("unknown %-escape " + quoted(conversion));
        }
        field.conversion = conversion;
        // Popped only once the whole escape has been parsed, so a syntax error is reported ahead
        // of an empty stack.
        auto value = pop(conversion);
        if (!value) return std::unexpected(value.error());
        if (conversion == 's') {
            auto* text = std::get_if<std::string>(&*value);
            if (!text) return failure("%s needs a string, found a number");
            output_ += format_string(*text, field);
        } else {
            auto* number = std::get_if<std::int32_t>(&*value);
            if (!number) return failure(std::string("%") + conversion + " needs a number, found a string");
            output_ += format_number(*number, field);
        }
        return {};
    }

    /// Skips to just after the %e (when `to_else`) or %; that closes the
    /// current conditional, stepping over nested ones; the end of the string
    /// also ends the conditional.
    void skip(bool to_else) {
        // Counts the nested conditionals entered while skipping. Their %e and %; belong to them,
        // so %e counts only at depth 0.
        int depth = 0;
        while (position_ < text_.size()) {
            if (text_[position_++] != '%' || position_ >= text_.size()) continue;
            char op = text_[position_++];
            if (op == '?') {
                ++depth;
            } else if (op == ';') {
                // Stops here even when looking for %e, since this conditional has no else part.
                if (depth == 0) return;
                --depth;
            } else if (op == 'e' && depth == 0 && to_else) {
                return;
            } else if (op == '\'') {
                // Steps over the quoted character and its closing quote, so a quoted percent sign
                // isn't read as the start of an escape. The limit keeps the cursor inside a
                // truncated string.
                position_ = std::min(position_ + 2, text_.size());
            } else if (op == '{') {
                auto close = text_.find('}', position_);
                // An unclosed constant in a skipped part ends the skipping at the end of the text
                // and raises no error.
                position_ = close == std::string_view::npos ? text_.size() : close + 1;
            }
        }
    }

    // Only a view: the capability text must outlive the expander.
    std::string_view text_;
    std::size_t position_ = 0;
    std::array<CapabilityValue, max_parameters> parameters_{};
    // The variables a-z start at 0 in each expansion, unlike the A-Z ones, which live in the
    // caller's object.
    std::array<CapabilityValue, 26> dynamic_{};
    StaticVariables& statics_;
    std::vector<CapabilityValue> stack_;
    std::string output_;
};

}  // namespace

std::expected<std::string, CapabilityError> expand_capability(
    std::string_view capability, std::span<const CapabilityValue> parameters, StaticVariables* static_variables) {
    // Stands in when the caller passes no static variables, so A-Z then start at 0 and are
    // forgotten afterwards.
    StaticVariables local;
    return Expander(capability, parameters, static_variables ? *static_variables : local).run();
}

std::expected<std::string, CapabilityError> expand_capability(
    std::string_view capability, std::initializer_list<std::int32_t> parameters) {
    std::vector<CapabilityValue> values(parameters.begin(), parameters.end());
    return expand_capability(capability, values);
}

// Tries to match a whole request at each "$<". If that fails, only the '$' is copied and the scan
// resumes at the next character, so malformed text survives intact and a request right behind it
// is still found: "$$<3>" leaves "$".
std::string remove_padding(std::string_view text) {
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text.compare(position, 2, "$<") == 0) {
            std::size_t cursor = position + 2;
            // Counts digits on both sides of the point together, so "5." and ".5" pass but a lone
            // "." doesn't.
            std::size_t digits = 0;
            auto skip_digits = [&] {
                while (cursor < text.size() && text[cursor] >= '0' && text[cursor] <= '9') {
                    ++cursor;
                    ++digits;
                }
            };
            skip_digits();
            if (cursor < text.size() && text[cursor] == '.') {
                ++cursor;
                skip_digits();
            }
            bool star = false;
            bool slash = false;
            // Takes each mark once. A second '*' ends the loop, the check for '>' then fails, and
            // "$<5**>" stays in the text.
            while (cursor < text.size() && ((text[cursor] == '*' && !star) || (text[cursor] == '/' && !slash))) {
                (text[cursor] == '*' ? star : slash) = true;
                ++cursor;
            }
            if (digits > 0 && cursor < text.size() && text[cursor] == '>') {
                position = cursor + 1;
                continue;
            }
        }
        result += text[position++];
    }
    return result;
}

}  // namespace orrin
