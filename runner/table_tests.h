#pragma once

// Table tests: one declaration, one registered test per row.
//
//   struct SplitCase {
//       std::string input;
//       std::size_t words;
//   };
//   const auto split_cases = orrin::rows<SplitCase>({
//       {"empty", {"", 0}},
//       {"two words", {"a b", 2}},
//       {"tabs", {"a\tb", 2}, orrin::ignore("tabs are not separators yet")},
//   });
//
//   ORRIN_TABLE_TEST(splits_words, split_cases) {
//       orrin::assert_eq(split(row.input).size(), row.words);
//       return {};
//   }
//
// registers "ns::splits_words::empty", "ns::splits_words::two words" and
// "ns::splits_words::tabs". A row without a label ({{"a b", 2}}) is named by
// its index, zero-padded to the width of the last index so that names sort in
// row order ("00" to "11" for twelve rows). Each row is a test of its own: its
// own thread, capture, filter match and result. All rows share the
// declaration's source position; attributes after the table apply to every
// row, a row's own attributes after them. Labels must differ within a table.
// The table must be a variable at namespace scope declared before the test.

#include <array>
#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "declaration.h"
#include "registry.h"
#include "records/test_result.h"

namespace orrin {

/// One row of a table test: an optional label, the row's value and its own
/// attributes (ignore, should_fail, kind, tags, exclusive, resource_lock).
template <class T>
struct Row {
    std::optional<std::string> label;
    T value;
    std::optional<Ignore> ignore;
    std::optional<ShouldFail> should_fail;
    std::optional<Kind> kind;
    std::vector<Tags> tags;
    std::optional<Exclusive> exclusive;
    std::vector<ResourceLock> resource_locks;

    template <class... Attributes>
    Row(std::string row_label, T row_value, const Attributes&... attributes)
        : label(std::move(row_label)), value(std::move(row_value)) {
        (add(attributes), ...);
    }
    Row(T row_value) : value(std::move(row_value)) {}

private:
    void add(const Ignore& attribute) { ignore = attribute; }
    void add(const ShouldFail& attribute) { should_fail = attribute; }
    void add(const Kind& attribute) { kind = attribute; }
    void add(const Tags& attribute) { tags.push_back(attribute); }
    void add(const Exclusive& attribute) { exclusive = attribute; }
    void add(const ResourceLock& attribute) { resource_locks.push_back(attribute); }
};

/// The rows of a table test, their number fixed by the list.
template <class T, std::size_t N>
std::array<Row<T>, N> rows(Row<T> (&&list)[N]) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Row<T>, N>{std::move(list[I])...};
    }(std::make_index_sequence<N>{});
}

namespace detail {

template <class Table>
using table_row_value = decltype(std::declval<const Table&>()[0].value);

/// "7" as "07" when the last index has two digits.
std::string row_index_label(std::size_t index, std::size_t count);

template <const auto& Table, auto Body, std::size_t I>
Result<void> run_table_row() {
    return Body(Table[I].value);
}

/// The registrar of a table's rows (see ORRIN_DETAIL_REGISTRATION in
/// declaration.h), one registered test per row.
template <const auto& Table>
struct TableRows {
    template <auto Body>
    struct Registrar {
        template <class... Attributes>
        Registrar(const std::string& name, std::source_location location, std::string_view source_root,
                  std::size_t macro_length, std::string_view function_name, const Attributes&... attributes) {
            constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (register_row<I>(name, location, source_root, macro_length, function_name, attributes...), ...);
            }(std::make_index_sequence<count>{});
        }

        template <std::size_t I, class... Attributes>
        static void register_row(const std::string& name, const std::source_location& location,
                                 std::string_view source_root, std::size_t macro_length,
                                 std::string_view function_name, const Attributes&... attributes) {
            constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>;
            const auto& row = Table[I];
            std::string label = row.label ? *row.label : row_index_label(I, count);
            TestDescriptor desc = declared_descriptor(name + "::" + label, location, source_root, macro_length,
                                                      function_name, attributes...);
            if (row.ignore) apply(desc, *row.ignore);
            if (row.should_fail) apply(desc, *row.should_fail);
            if (row.kind) apply(desc, *row.kind);
            for (const Tags& tags : row.tags) apply(desc, tags);
            if (row.exclusive) apply(desc, *row.exclusive);
            for (const ResourceLock& locks : row.resource_locks) apply(desc, locks);
            register_test(TestEntry{std::move(desc), TestBody{&test_result_wrapper<&run_table_row<Table, Body, I>>}});
        }
    };
};

}  // namespace detail
}  // namespace orrin

#define ORRIN_TABLE_TEST(name, table, ...)                                                                   \
    ::orrin::Result<void> name(const ::orrin::detail::table_row_value<decltype(table)>& row);               \
    ORRIN_DETAIL_REGISTRATION(::orrin::detail::TableRows<table>::Registrar<&name>,                           \
                              ORRIN_DETAIL_CONCAT(orrin_registrar_, name), ORRIN_TABLE_TEST, #name,          \
                              ::orrin::detail::qualified_name<&name>() __VA_OPT__(, ) __VA_ARGS__);          \
    ::orrin::Result<void> name([[maybe_unused]] const ::orrin::detail::table_row_value<decltype(table)>& row)
