#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "../runtime/test_entry.h"

namespace orrin {

/// Every test declared with ORRIN_TEST or ORRIN_BENCH in the program, in
/// byte-wise order of their names whatever the link order.
std::vector<TestEntry> registered_tests();

/// Adds one entry; called by the declaration macros during static initialisation.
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
/// The path is shown relative to `source_root`, the declaring target's root,
/// which stop reports use too (see add_source_root).
void set_position(TestDescriptor& desc, const std::source_location& macro_location, std::string_view source_root,
                  std::size_t macro_length, std::string_view function_name);

struct Registrar {
    template <class... Attributes>
    Registrar(TestBody body, std::string name, std::source_location location, std::string_view source_root,
              std::size_t macro_length, std::string_view function_name, const Attributes&... attributes) {
        TestEntry entry{{}, body};
        entry.desc.name = std::move(name);
        entry.desc.kind = TestKind::Unit;
        set_position(entry.desc, location, source_root, macro_length, function_name);
        (apply(entry.desc, attributes), ...);
        register_test(std::move(entry));
    }
};

}  // namespace detail
}  // namespace orrin
