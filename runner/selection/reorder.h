#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace orrin {

/// Moves `items` into the order `order` gives (position k receives the item at
/// index order[k]) without a second vector: for a large suite, a reordered
/// copy would double the memory the list needs for a moment. Each cycle of the
/// permutation is followed once; `order` is used up.
template <class T>
void reorder_in_place(std::vector<T>& items, std::vector<std::size_t> order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            items[at] = std::move(items[from]);
            order[at] = at;
            at = from;
        }
        items[at] = std::move(held);
        order[at] = at;
    }
}

}  // namespace orrin
