#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "records/test_entry.h"
#include "tags_and_locks.h"

// The root the declaring target's paths are shown from: the CMake package
// defines ORRIN_SOURCE_ROOT on every target that links orrin::runner (its
// project's root, or the target's ORRIN_SOURCE_ROOT property). Without it,
// paths are shown as the compiler names the file. Declarations pass it where
// they are written, so each target's own root applies to its own tests.
#ifdef ORRIN_SOURCE_ROOT
#define ORRIN_DETAIL_SOURCE_ROOT ORRIN_SOURCE_ROOT
#else
#define ORRIN_DETAIL_SOURCE_ROOT ""
#endif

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

/// A test's explicit name, the position of the code that gives it and the
/// root its path is shown from (that of the calling code's target).
struct TestName {
    std::string text;
    std::source_location location;
    std::string_view source_root;

    TestName(const char* name, std::source_location loc = std::source_location::current(),
             std::string_view root = ORRIN_DETAIL_SOURCE_ROOT)
        : text(name), location(loc), source_root(root) {}
    TestName(std::string name, std::source_location loc = std::source_location::current(),
             std::string_view root = ORRIN_DETAIL_SOURCE_ROOT)
        : text(std::move(name)), location(loc), source_root(root) {}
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
/// The path is shown relative to `source_root`, the declaring target's root,
/// which stop reports use too (see add_source_root).
void set_position(TestDescriptor& desc, const std::source_location& macro_location, std::string_view source_root,
                  std::size_t macro_length, std::string_view function_name);

/// Fills the position of a call that registers a test: its line, and its
/// column as both start and end; the path as for set_position.
void set_call_position(TestDescriptor& desc, const std::source_location& call_location, std::string_view source_root);

/// The descriptor a declaration macro gives: kind Unit, the position of the
/// name that follows the macro's parenthesis, then the attributes.
template <class... Attributes>
TestDescriptor declared_descriptor(std::string name, const std::source_location& location,
                                   std::string_view source_root, std::size_t macro_length,
                                   std::string_view function_name, const Attributes&... attributes) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.kind = TestKind::Unit;
    set_position(desc, location, source_root, macro_length, function_name);
    (apply(desc, attributes), ...);
    return desc;
}

/// Registers `Body` (a TestFunction or BenchFunction) with the descriptor a
/// declaration macro gives (see ORRIN_DETAIL_REGISTRATION in declaration.h).
template <auto Body>
struct Registrar {
    template <class... Attributes>
    Registrar(std::string name, std::source_location location, std::string_view source_root,
              std::size_t macro_length, std::string_view function_name, const Attributes&... attributes) {
        register_test({declared_descriptor(std::move(name), location, source_root, macro_length, function_name,
                                           attributes...),
                       TestBody{Body}});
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
    detail::set_call_position(entry.desc, name.location, name.source_root);
    (detail::apply(entry.desc, attributes), ...);
    register_test(std::move(entry));
}

}  // namespace orrin
