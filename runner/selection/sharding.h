#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../options/run_options.h"
#include "../records/test_entry.h"

namespace orrin {

/// The shard a build engine asks for through TEST_TOTAL_SHARDS and
/// TEST_SHARD_INDEX, given their values (nothing when unset). Neither set: no
/// sharding. Otherwise both must be plain decimal numbers (digits only: no
/// sign, no white space), the count above 0 and the index below the count; a
/// refusal is the message for the runner's one "error: " line.
std::expected<std::optional<Shard>, std::string> parse_shard(std::optional<std::string_view> total_shards,
                                                             std::optional<std::string_view> shard_index);

/// Whether the test at `position` of the selected list belongs to `shard`.
inline bool in_shard(const Shard& shard, std::uint64_t position) { return position % shard.count == shard.index; }

/// The selected entries of `shard`, in their order, or those at the `planned`
/// positions in that order; all of them without a shard. Over every index of
/// one count the shards are disjoint and together hold every selected entry once.
template <class Entry>
std::vector<Entry> keep_shard(std::vector<Entry> selected, const std::optional<Shard>& shard,
                              const std::vector<std::uint64_t>* planned = nullptr) {
    if (!shard) return selected;
    if (planned != nullptr) {
        std::vector<Entry> kept;
        kept.reserve(planned->size());
        for (const std::uint64_t position : *planned) {
            if (position < selected.size()) kept.push_back(std::move(selected[position]));
        }
        return kept;
    }
    std::vector<Entry> kept;
    kept.reserve(selected.size() / shard->count + 1);
    for (std::uint64_t position = 0; position < selected.size(); ++position) {
        if (in_shard(*shard, position)) kept.push_back(std::move(selected[position]));
    }
    return kept;
}

}  // namespace orrin
