#pragma once

// Typed tests: one body over a list of types, one registered test per type.
//
//   using number_types = orrin::types<int, long, double>;
//
//   ORRIN_TYPED_TEST(adds_zero, number_types) {
//       const T value{7};
//       orrin::assert_eq(value + T{}, value);
//       return {};
//   }
//
// registers "ns::adds_zero<int>", "ns::adds_zero<long int>" and
// "ns::adds_zero<double>": each the test's name followed by the type as the
// compiler writes it. The body sees the type as T. Name the list with a
// `using` first: a macro argument cannot hold the commas of a template's
// arguments. Attributes after the list apply to every type's test; all share
// the declaration's source position. The list must not be empty.

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>

#include "declaration.h"
#include "registry.h"
#include "../checks/type_name.h"
#include "records/test_result.h"

namespace orrin {

/// The types of a typed test.
template <class... T>
struct types {};

namespace detail {

template <class List>
struct TypedTests;

/// The registrar of a typed test (see ORRIN_DETAIL_REGISTRATION in
/// declaration.h): one registered test per type of the list.
template <class... T>
struct TypedTests<types<T...>> {
    static_assert(sizeof...(T) > 0, "ORRIN_TYPED_TEST: the list of types is empty");

    template <template <class> class Test>
    struct Registrar {
        template <class... Attributes>
        Registrar(const std::string& name, std::source_location location, std::string_view source_root,
                  std::size_t macro_length, std::string_view function_name, const Attributes&... attributes) {
            (register_test(TestEntry{declared_descriptor(name + "<" + type_name<T>() + ">", location, source_root,
                                                         macro_length, function_name, attributes...),
                                     TestBody{&test_result_wrapper<&Test<T>::run>}}),
             ...);
        }
    };
};

}  // namespace detail
}  // namespace orrin

// The function `name` exists only to give the test its qualified name.
#define ORRIN_TYPED_TEST(name, type_list, ...)                                                           \
    template <class T>                                                                                  \
    struct ORRIN_DETAIL_CONCAT(orrin_typed_test_, name) {                                               \
        static ::orrin::Result<void> run();                                                             \
    };                                                                                                  \
    [[maybe_unused]] static void name() {}                                                              \
    ORRIN_DETAIL_REGISTRATION(::orrin::detail::TypedTests<type_list>::Registrar<ORRIN_DETAIL_CONCAT(orrin_typed_test_, name)>, \
                              ORRIN_DETAIL_CONCAT(orrin_registrar_, name), ORRIN_TYPED_TEST, #name,      \
                              ::orrin::detail::qualified_name<&name>() __VA_OPT__(, ) __VA_ARGS__);      \
    template <class T>                                                                                  \
    ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_typed_test_, name)<T>::run()
