// Compiled terminal descriptions as term(5) describes them: a header of six
// little-endian 16-bit counts, the names, booleans, numbers, string offsets and
// the string table, optionally followed by a block of user-defined capabilities.
#include "runner/terminal/terminal_description.h"

#include <cstddef>
#include <optional>
#include <span>

#include "runner/terminal/capability_names.h"

namespace orrin {
namespace {

// Both magics are octal, as the leading 0 says: 0432 is 0x011A, stored as the bytes 1A 01, and
// 01036 is 0x021E. The second one changes only the width of the numbers; counts and string offsets
// stay 16 bits wide in both formats.
constexpr std::uint16_t legacy_magic = 0432;
constexpr std::uint16_t extended_number_magic = 01036;

// Puts the common prefix before every parse error, so call sites pass only the detail. The result
// converts to any std::expected whose error is CapabilityError.
std::unexpected<CapabilityError> malformed(std::string message) {
    return std::unexpected(CapabilityError{"malformed terminal description: " + std::move(message)});
}

/// Reads little-endian integers from a byte range, never past its end.
class ByteReader {
public:
    // Keeps a view, not a copy. The bytes have to outlive the reader and whatever take() returns.
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    // Can't wrap around, because position_ moves only after a check that enough bytes remain.
    std::size_t remaining() const { return bytes_.size() - position_; }

    // On failure the position stays put, so once one read fails for lack of bytes, further calls
    // fail as well. The header parsing depends on this when it tests only the last of several
    // reads.
    std::optional<std::uint16_t> read_u16() {
        if (remaining() < 2) return std::nullopt;
        auto value = static_cast<std::uint16_t>(byte_at(position_) | (byte_at(position_ + 1) << 8));
        position_ += 2;
        return value;
    }

    // Sign-extends the 16-bit form, so FF FF becomes -1 just as four FF bytes do in the wide form.
    // Callers can then treat a negative value as "not present" in either format.
    std::optional<std::int32_t> read_number(bool wide) {
        if (!wide) {
            auto value = read_u16();
            if (!value) return std::nullopt;
            return static_cast<std::int16_t>(*value);
        }
        if (remaining() < 4) return std::nullopt;
        std::uint32_t value = 0;
        // Assembled in an unsigned integer so that shifting the top byte by 24 never touches a
        // sign bit; the conversion to signed comes last.
        for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{byte_at(position_ + i)} << (8 * i);
        position_ += 4;
        return static_cast<std::int32_t>(value);
    }

    /// The next `size` bytes, or nothing when fewer remain.
    std::optional<std::string_view> take(std::size_t size) {
        // A size of zero succeeds even at the end of the input and gives an empty view, so empty
        // sections need no special case.
        if (remaining() < size) return std::nullopt;
        auto part = bytes_.substr(position_, size);
        position_ += size;
        return part;
    }

    /// Skips the padding byte that puts the next 16-bit value on an even offset.
    bool align() {
        // Evenness is counted from the start of the whole description, not from the current
        // section. At an odd position with no byte left this fails.
        if (position_ % 2 == 0) return true;
        return take(1).has_value();
    }

private:
    // Goes through unsigned char because plain char may be signed; a byte such as FF would
    // otherwise widen to a negative value and spoil the higher bits.
    unsigned byte_at(std::size_t index) const { return static_cast<unsigned char>(bytes_[index]); }

    std::string_view bytes_;
    std::size_t position_ = 0;
};

/// The NUL-terminated string starting at `offset` of `table`.
std::optional<std::string_view> string_at(std::string_view table, std::size_t offset) {
    // An offset equal to the table size is refused too, and so is a string that runs to the end of
    // the table without a NUL. An empty string is valid.
    if (offset >= table.size()) return std::nullopt;
    auto end = table.find('\0', offset);
    if (end == std::string_view::npos) return std::nullopt;
    return table.substr(offset, end - offset);
}

// "test|a test terminal" gives "test" and "a test terminal". Empty input gives one empty name, so
// the result is never an empty vector.
std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        auto bar = names.find('|', start);
        result.emplace_back(names.substr(start, bar == std::string_view::npos ? names.npos : bar - start));
        if (bar == std::string_view::npos) return result;
        start = bar + 1;
    }
}

struct Counts {
    std::size_t booleans;
    std::size_t numbers;
    std::size_t strings;
};

// Reads the optional block after the standard sections: five counts, booleans, numbers, offsets,
// then one table holding both values and names. Names are known only after the table is read, so
// everything is collected first and `description` is filled at the end, once the whole block has
// proved valid.
std::expected<void, CapabilityError> read_user_defined(ByteReader& reader, bool wide, TerminalDescription& description) {
    if (!reader.align()) return malformed("truncated before the user-defined capabilities");
    auto boolean_count = reader.read_u16();
    auto number_count = reader.read_u16();
    auto string_count = reader.read_u16();
    auto item_count = reader.read_u16();
    auto table_size = reader.read_u16();
    // Testing the last count is enough: a failed read doesn't advance, so a shortage in an earlier
    // one shows here as well. The dereferences below rely on it.
    if (!table_size) return malformed("truncated user-defined header");
    for (auto count : {*boolean_count, *number_count, *string_count, *item_count, *table_size}) {
        if (count > 0x7fff) return malformed("negative count in the user-defined header");
    }
    // One offset per string value and one per name; the item count covers only
    // the entries actually stored in the table, so it is not needed here.
    std::size_t name_count = std::size_t{*boolean_count} + *number_count + *string_count;
    // With one boolean, no numbers and one string there are two names and three offsets: one for
    // the string's value, then two for the names.
    std::size_t offset_count = name_count + *string_count;

    auto booleans = reader.take(*boolean_count);
    if (!booleans || !reader.align()) return malformed("truncated user-defined booleans");
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < *number_count; ++i) {
        auto number = reader.read_number(wide);
        if (!number) return malformed("truncated user-defined numbers");
        numbers.push_back(*number);
    }
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < offset_count; ++i) {
        auto offset = reader.read_u16();
        if (!offset) return malformed("truncated user-defined string offsets");
        offsets.push_back(static_cast<std::int16_t>(*offset));
    }
    auto table = reader.take(*table_size);
    if (!table) return malformed("truncated user-defined string table");

    // Values come first in the table; the names start after the last value.
    std::vector<std::optional<std::string_view>> values;
    std::size_t names_start = 0;
    for (std::size_t i = 0; i < *string_count; ++i) {
        // An absent string still takes a slot, which keeps `values` in step with the names that
        // are looked up by the same index.
        if (offsets[i] < 0) {
            values.emplace_back();
            continue;
        }
        auto value = string_at(*table, static_cast<std::size_t>(offsets[i]));
        if (!value) return malformed("user-defined string outside the string table");
        values.push_back(value);
        // The maximum is used because offsets needn't ascend. An 8-byte value at offset 0 ends
        // with its NUL at 8, so the names begin at 9.
        names_start = std::max(names_start, static_cast<std::size_t>(offsets[i]) + value->size() + 1);
    }
    auto names_table = table->substr(std::min(names_start, table->size()));
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < name_count; ++i) {
        // Name offsets follow the value offsets, in the order booleans, numbers, strings, and
        // count from the first name instead of the table's start. For the names "Tc" and "XM" they
        // are 0 and 3.
        auto offset = offsets[*string_count + i];
        if (offset < 0) return malformed("user-defined capability without a name");
        auto name = string_at(names_table, static_cast<std::size_t>(offset));
        if (!name) return malformed("user-defined name outside the string table");
        names.push_back(*name);
    }

    // A user-defined capability never replaces a standard one of the same name.
    for (std::size_t i = 0; i < *boolean_count; ++i) {
        // Only a flag of exactly 1 is stored; other byte values leave the capability unlisted.
        if ((*booleans)[i] == 1) description.booleans.emplace(std::string(names[i]), true);
    }
    for (std::size_t i = 0; i < *number_count; ++i) {
        if (numbers[i] >= 0) {
            description.numbers.emplace(std::string(names[*boolean_count + i]), static_cast<std::uint32_t>(numbers[i]));
        }
    }
    for (std::size_t i = 0; i < *string_count; ++i) {
        // The names of the strings come after those of the booleans and numbers, hence the sum as
        // index.
        if (values[i]) {
            description.strings.emplace(std::string(names[*boolean_count + *number_count + i]), std::string(*values[i]));
        }
    }
    return {};
}

}  // namespace

// Null means the capability is absent, which callers can tell from one that is present but empty.
// The pointer leads into the map and is valid only while this description and its entry exist.
const std::string* TerminalDescription::string_capability(std::string_view name) const {
    auto found = strings.find(name);
    return found == strings.end() ? nullptr : &found->second;
}

// As with strings, null is "absent" and differs from a stored 0.
const std::uint32_t* TerminalDescription::number_capability(std::string_view name) const {
    auto found = numbers.find(name);
    return found == numbers.end() ? nullptr : &found->second;
}

// Walks the sections in file order, since each one's position follows from the sizes of those
// before it. Standard capabilities carry no names in the file; the index within a section selects
// the name. Whatever is kept is copied, so the result doesn't refer to `bytes` afterwards.
std::expected<TerminalDescription, CapabilityError> parse_terminal_description(std::string_view bytes) {
    ByteReader reader(bytes);
    auto magic = reader.read_u16();
    if (!magic) return malformed("truncated header");
    if (*magic != legacy_magic && *magic != extended_number_magic) return malformed("unknown magic number");
    bool wide = *magic == extended_number_magic;
    auto names_size = reader.read_u16();
    auto boolean_count = reader.read_u16();
    auto number_count = reader.read_u16();
    auto string_count = reader.read_u16();
    auto table_size = reader.read_u16();
    if (!table_size) return malformed("truncated header");
    // The counts are signed 16-bit values in the format, so anything above 0x7fff, such as FF FF
    // for -1, is refused before it is used as a size.
    for (auto count : {*names_size, *boolean_count, *number_count, *string_count, *table_size}) {
        if (count > 0x7fff) return malformed("negative count in the header");
    }

    TerminalDescription description;
    auto names = reader.take(*names_size);
    if (!names) return malformed("truncated names");
    // The size covers the NUL as well. Bytes between the first NUL and the end of the section are
    // ignored.
    auto names_end = names->find('\0');
    if (names_end == std::string_view::npos) return malformed("names are not terminated");
    description.names = split_names(names->substr(0, names_end));

    auto booleans = reader.take(*boolean_count);
    if (!booleans || !reader.align()) return malformed("truncated booleans");
    // The whole section has already been taken, so flags beyond the known names are dropped
    // without shifting what follows.
    for (std::size_t i = 0; i < booleans->size() && i < boolean_capability_names.size(); ++i) {
        if ((*booleans)[i] == 1) description.booleans.emplace(boolean_capability_names[i], true);
    }

    for (std::size_t i = 0; i < *number_count; ++i) {
        // Read even when the index has no name, because the reader must pass every number to
        // arrive at the offsets.
        auto number = reader.read_number(wide);
        if (!number) return malformed("truncated numbers");
        if (*number >= 0 && i < number_capability_names.size()) {
            description.numbers.emplace(number_capability_names[i], static_cast<std::uint32_t>(*number));
        }
    }

    std::vector<std::int16_t> offsets;
    for (std::size_t i = 0; i < *string_count; ++i) {
        auto offset = reader.read_u16();
        if (!offset) return malformed("truncated string offsets");
        offsets.push_back(static_cast<std::int16_t>(*offset));
    }
    auto table = reader.take(*table_size);
    if (!table) return malformed("truncated string table");
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // -1 marks an absent capability, -2 a cancelled one.
        if (offsets[i] < 0) continue;
        // Checked before the name lookup, so a bad offset is refused even at an index without a
        // known name.
        auto value = string_at(*table, static_cast<std::size_t>(offsets[i]));
        if (!value) return malformed("string outside the string table");
        if (i < string_capability_names.size()) {
            description.strings.emplace(string_capability_names[i], std::string(*value));
        }
    }

    // Trailing bytes too few for a user-defined header are ignored.
    if (reader.remaining() >= reader.position() % 2 + 10) {
        auto user_defined = read_user_defined(reader, wide, description);
        // A broken block rejects the whole description, including the standard sections already
        // read.
        if (!user_defined) return std::unexpected(user_defined.error());
    }
    return description;
}

// Has just enough for coloured output: colors with setaf and setab, bold, and sgr0 as the reset.
// Colour 2 through setaf gives ESC[32m.
TerminalDescription cygwin_description() {
    TerminalDescription description;
    description.names = {"cygwin"};
    description.numbers.emplace("colors", 8);
    description.strings.emplace("sgr0", "\x1b[0m");
    description.strings.emplace("bold", "\x1b[1m");
    description.strings.emplace("setaf", "\x1b[3%p1%dm");
    description.strings.emplace("setab", "\x1b[4%p1%dm");
    return description;
}

}  // namespace orrin
