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
// row, a row's own attributes after them. Labels must differ within a table
// (equal labels are refused when the runner starts). An empty list does not
// compile: a table needs a row. The table must be a variable at namespace
// scope declared before the test. Rows computed at start-up come from
// orrin::generated_rows<T>(function), whose exceptions the runner reports
// (an exception escaping a plain variable's initialiser ends the process
// before any test code can catch it).
//
// A large table is a constexpr array instead, so that the compiler lays it
// out as constant data rather than generating code for every row:
//
//   constexpr orrin::DataRow<SplitCase> many_splits[] = {
//       {"empty", {"", 0}},
//       {"two words", {"a b", 2}},
//   };
//   ORRIN_TABLE_TEST(splits_many_words, many_splits) { ... }
//
// (SplitCase holding a const char* or std::string_view, a literal type.) A
// constexpr array of plain values is a table too, its rows named by index.
// Such rows carry no attributes of their own.

#include <cstddef>
#include <functional>
#include <iterator>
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
/// attributes (ignore, should_fail, kind, tags, exclusive, resource_lock, retries).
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
    std::optional<Retries> retries;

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
    void add(const Retries& attribute) { retries = attribute; }
};

/// One row of a table held as constant data (see above): a label, a string
/// literal (or nullptr, to name the row by its index), and a value of a
/// literal type. An aggregate, so that a constexpr array of them is laid out
/// by the compiler with no code per row.
template <class T>
struct DataRow {
    const char* label;
    T value;
};

/// The rows of a table test, registered through one loop. The compiler still
/// generates code to build each row: past a few thousand rows, a constexpr
/// array of DataRow builds far faster.
template <class T, std::size_t N>
std::vector<Row<T>> rows(Row<T> (&&list)[N]) {
    return std::vector<Row<T>>(std::make_move_iterator(list), std::make_move_iterator(list + N));
}

namespace detail {
template <class T>
inline constexpr bool always_false = false;
/// What `{}` converts to: the empty list, refused below.
struct NoRows {};
}  // namespace detail

/// An empty list is refused where it is written: a table needs a row.
template <class T>
std::vector<Row<T>> rows(detail::NoRows) {
    static_assert(detail::always_false<T>, "a table test needs at least one row");
    return {};
}

/// Rows computed by `generate` (a callable returning std::vector<Row<T>>),
/// called when the table's tests register. A generator that throws does not
/// end the process during static initialisation: the runner refuses to start
/// with one error naming the table and the exception.
template <class T>
struct GeneratedRows {
    std::function<std::vector<Row<T>>()> generate;
};

template <class T, class Generator>
GeneratedRows<T> generated_rows(Generator generate) {
    return {std::function<std::vector<Row<T>>()>(std::move(generate))};
}

namespace detail {

/// A table's rows: Row<T> (of rows() or a generator), DataRow<T>, or a plain
/// value named by its index.
template <class Element>
struct RowParts {
    using value_type = Element;
    static const Element& value(const Element& row) { return row; }
    static std::optional<std::string_view> label(const Element&) { return std::nullopt; }
};
template <class T>
struct RowParts<Row<T>> {
    using value_type = T;
    static const T& value(const Row<T>& row) { return row.value; }
    static std::optional<std::string_view> label(const Row<T>& row) { return row.label; }
};
template <class T>
struct RowParts<DataRow<T>> {
    using value_type = T;
    static const T& value(const DataRow<T>& row) { return row.value; }
    static std::optional<std::string_view> label(const DataRow<T>& row) {
        if (row.label == nullptr) return std::nullopt;
        return row.label;
    }
};

template <class Table>
struct TableElement {
    // An empty constexpr array (a zero-size array, which only some compilers
    // accept) is refused like an empty list.
    static_assert(sizeof(Table) != 0, "a table test needs at least one row");
    using type = std::remove_cvref_t<decltype(std::declval<const Table&>()[0])>;
};
template <class T>
struct TableElement<GeneratedRows<T>> {
    using type = Row<T>;
};

template <class Table>
using table_element = typename TableElement<std::remove_cvref_t<Table>>::type;
template <class Table>
using table_row_value = typename RowParts<table_element<Table>>::value_type;

/// "7" as "07" when the last index has two digits.
std::string row_index_label(std::size_t index, std::size_t count);

/// Refuses a table whose generator threw (the exception is the current one).
void refuse_generated_table(const TestDescriptor& table);

/// The registrar of a table's rows (see ORRIN_DETAIL_REGISTRATION in
/// declaration.h), one registered test per row, one instantiation per table.
template <const auto& Table>
struct TableRows {
    using Element = table_element<decltype(Table)>;
    using Parts = RowParts<Element>;
    /// The rows every row's body reads: the table itself, or what its generator made.
    static inline const Element* table_rows = nullptr;
    static inline std::vector<Element> generated;

    template <auto Body>
    struct Registrar {
        template <class... Attributes>
        Registrar(const std::string& name, std::source_location location, std::string_view source_root,
                  std::size_t macro_length, std::string_view function_name, const Attributes&... attributes) {
            std::size_t count = 0;
            if constexpr (requires { Table.generate; }) {
                try {
                    generated = Table.generate();
                } catch (...) {
                    refuse_generated_table(
                        declared_descriptor(name, location, source_root, macro_length, function_name));
                    return;
                }
                table_rows = generated.data();
                count = generated.size();
            } else if constexpr (sizeof(Table) != 0) {
                table_rows = std::data(Table);
                count = std::size(Table);
            }
            for (std::size_t index = 0; index < count; ++index) {
                const Element& row = table_rows[index];
                const std::optional<std::string_view> row_label = Parts::label(row);
                std::string label = row_label ? std::string(*row_label) : row_index_label(index, count);
                TestDescriptor desc = declared_descriptor(name + "::" + label, location, source_root, macro_length,
                                                          function_name, attributes...);
                if constexpr (std::is_same_v<Element, Row<typename Parts::value_type>>) {
                    if (row.ignore) apply(desc, *row.ignore);
                    if (row.should_fail) apply(desc, *row.should_fail);
                    if (row.kind) apply(desc, *row.kind);
                    for (const Tags& tags : row.tags) apply(desc, tags);
                    if (row.exclusive) apply(desc, *row.exclusive);
                    for (const ResourceLock& locks : row.resource_locks) apply(desc, locks);
                    if (row.retries) apply(desc, *row.retries);
                }
                register_test(TestEntry{std::move(desc), TestBody{RowFunction{&run_row, index}}});
            }
        }

        static TestResult run_row(std::size_t index) {
            ExpectationScope expectations;
            return with_expectations(expectations, test_result_from(Body(Parts::value(table_rows[index]))));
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
