#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/test_entry.h"

namespace orrin {

/// Every test declared with ORRIN_TEST or ORRIN_BENCH in the program, in
/// byte-wise order of their names whatever the link order. Call it after
/// static initialisation (from main): it sorts the entries where they are kept.
const std::vector<TestEntry>& registered_tests();

/// Adds one entry as it is: its kind, source position and flags as given (a
/// default TestDescriptor has kind Unknown and no position). The declaration
/// macros call it during static initialisation.
void register_test(TestEntry entry);

/// Attributes given to a declaration after its name.
struct Ignore {
    std::optional<std::string> reason;
};
struct ShouldFail {
    std::optional<std::string> expected;
};
struct Kind {
    TestKind kind;
};

/// Marks a test as ignored (run only with --ignored or --include-ignored).
inline Ignore ignore() { return {}; }
inline Ignore ignore(std::string reason) { return {std::move(reason)}; }
/// The test passes only if it stops; with a text, only if the stop's message contains it.
inline ShouldFail should_fail() { return {}; }
inline ShouldFail should_fail(std::string expected) { return {std::move(expected)}; }
/// The test's kind (Unit by default), which selects its time limits.
inline Kind kind(TestKind value) { return {value}; }

/// A test's explicit name and the position of the code that gives it.
struct TestName {
    std::string text;
    std::source_location location;

    TestName(const char* name, std::source_location loc = std::source_location::current()) : text(name), location(loc) {}
    TestName(std::string name, std::source_location loc = std::source_location::current())
        : text(std::move(name)), location(loc) {}
};

namespace detail {

/// "ns::name" for a function pointer, from the compiler's rendering of the
/// template argument.
template <auto Function>
constexpr std::string_view function_pretty_name() {
    return __PRETTY_FUNCTION__;
}

std::string qualified_name_from_pretty(std::string_view pretty);

template <auto Function>
std::string qualified_name() {
    return qualified_name_from_pretty(function_pretty_name<Function>());
}

inline void apply(TestDescriptor& desc, const Ignore& attribute) {
    desc.ignore = true;
    desc.ignore_message = attribute.reason;
}
inline void apply(TestDescriptor& desc, const ShouldFail& attribute) {
    desc.should_panic = attribute.expected ? ShouldPanicMode::yes_with_message(*attribute.expected)
                                           : ShouldPanicMode::yes();
}
inline void apply(TestDescriptor& desc, const Kind& attribute) { desc.kind = attribute.kind; }

/// Fills the source position of the name that follows the macro's opening
/// parenthesis: `macro_length` is the length of "ORRIN_TEST(" and the like.
void set_position(TestDescriptor& desc, const std::source_location& macro_location, std::size_t macro_length,
                  std::string_view function_name);

/// The descriptor a declaration macro gives: kind Unit, the position of the
/// name that follows the macro's parenthesis, then the attributes.
template <class... Attributes>
TestDescriptor declared_descriptor(std::string name, const std::source_location& location, std::size_t macro_length,
                                   std::string_view function_name, const Attributes&... attributes) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.kind = TestKind::Unit;
    set_position(desc, location, macro_length, function_name);
    (apply(desc, attributes), ...);
    return desc;
}

struct Registrar {
    template <class... Attributes>
    Registrar(TestBody body, std::string name, std::source_location location, std::size_t macro_length,
              std::string_view function_name, const Attributes&... attributes) {
        register_test(
            {declared_descriptor(std::move(name), location, macro_length, function_name, attributes...), body});
    }
};

}  // namespace detail

/// Registers `body` under an explicit name with what a declaration macro
/// gives: kind Unit, the source position of the call (its line, and its column
/// as both start and end), then the attributes. For names that are not C++
/// identifiers when ORRIN_NAMED_TEST does not fit (names made at run time,
/// before test_main).
template <class... Attributes>
void register_test(TestName name, TestBody body, const Attributes&... attributes) {
    TestEntry entry{{}, body};
    entry.desc.name = std::move(name.text);
    entry.desc.kind = TestKind::Unit;
    entry.desc.source_path = name.location.file_name();
    entry.desc.start_line = entry.desc.end_line = name.location.line();
    entry.desc.start_col = entry.desc.end_col = name.location.column();
    (detail::apply(entry.desc, attributes), ...);
    register_test(std::move(entry));
}

}  // namespace orrin
