#pragma once

// Table rows over several lists combined: every choice of one row from each
// list, in order, the last list varying fastest.
//
//   const auto sizes = orrin::rows<std::size_t>({{"empty", 0}, {"large", 4096}});
//   const auto fills = orrin::rows<char>({{"zeros", '\0'}, {"letters", 'a'}});
//   const auto buffers = orrin::combine(sizes, fills);
//
//   ORRIN_TABLE_TEST(copies_buffers, buffers) {
//       const auto& [size, fill] = row;
//       ...
//   }
//
// registers "ns::copies_buffers::empty/zeros", "empty/letters", "large/zeros"
// and "large/letters": each row a test of its own, its value a std::tuple of
// the chosen values, its label the chosen labels joined by "/" (a row without
// a label by its index in its list). A combined row is ignored when one of
// its parts is (the first such part's reason); should_fail and kind come from
// the last part that gives them.

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "table_tests.h"

namespace orrin {

namespace detail {

template <class... T>
Row<std::tuple<T...>> combined_row(std::size_t index, const std::vector<Row<T>>&... tables) {
    constexpr std::size_t count = sizeof...(T);
    const std::size_t sizes[count] = {tables.size()...};
    std::size_t picks[count] = {};
    for (std::size_t k = count; k-- > 0;) {
        picks[k] = index % sizes[k];
        index /= sizes[k];
    }
    const auto all = std::forward_as_tuple(tables...);
    return [&]<std::size_t... K>(std::index_sequence<K...>) {
        std::string label;
        const auto add_label = [&](std::size_t k, const auto& row) {
            if (k > 0) label += '/';
            label += row.label ? *row.label : row_index_label(picks[k], sizes[k]);
        };
        (add_label(K, std::get<K>(all)[picks[K]]), ...);
        Row<std::tuple<T...>> row(std::move(label), std::tuple<T...>{std::get<K>(all)[picks[K]].value...});
        const auto add_attributes = [&](const auto& part) {
            if (part.ignore && !row.ignore) row.ignore = part.ignore;
            if (part.should_fail) row.should_fail = part.should_fail;
            if (part.kind) row.kind = part.kind;
        };
        (add_attributes(std::get<K>(all)[picks[K]]), ...);
        return row;
    }(std::index_sequence_for<T...>{});
}

}  // namespace detail

/// The rows of every combination of one row of each table (see above).
template <class... T>
std::vector<Row<std::tuple<T...>>> combine(const std::vector<Row<T>>&... tables) {
    static_assert(sizeof...(T) > 0, "combine: give at least one table");
    const std::size_t count = (tables.size() * ...);
    std::vector<Row<std::tuple<T...>>> rows;
    rows.reserve(count);
    for (std::size_t index = 0; index < count; ++index) rows.push_back(detail::combined_row(index, tables...));
    return rows;
}

}  // namespace orrin
