/*
 * Turns the two shard settings, given as text, into a shard, no shard, or a message naming the
 * setting at fault. The checks run from presence to count to index, so the first problem found is
 * the one reported.
 */
#include "runner/selection/sharding.h"

#include <utility>

#include "runtime/number.h"

namespace orrin {
namespace {

constexpr std::string_view total_name = "TEST_TOTAL_SHARDS";
constexpr std::string_view index_name = "TEST_SHARD_INDEX";

// Shows the value as it was given, not as parsed, so `09` is not reported as 9.
std::string quoted(std::string_view name, std::string_view value) {
    return std::string(name) + " is `" + std::string(value) + "`";
}

/// Digits only. The runner's own numbers also take a leading "+"; an engine
/// writes plain digits, so anything else is more likely a mistake than a shard.
std::optional<std::uint64_t> plain_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') return std::nullopt;
    const std::expected<std::uint64_t, NumberError> number = parse_unsigned_number(text);
    if (!number) return std::nullopt;
    return *number;
}

}  // namespace

std::expected<std::optional<Shard>, std::string> parse_shard(std::optional<std::string_view> total_shards,
                                                             std::optional<std::string_view> shard_index) {
    // The empty optional is a success here: it means no sharding, not a refusal.
    if (!total_shards && !shard_index) return std::nullopt;
    if (!shard_index) {
        return std::unexpected(std::string(total_name) + " is set but " + std::string(index_name) + " is not");
    }
    if (!total_shards) {
        return std::unexpected(std::string(index_name) + " is set but " + std::string(total_name) + " is not");
    }
    const std::optional<std::uint64_t> count = plain_number(*total_shards);
    // A count of 0 must not get through, because `in_shard` takes a remainder by it.
    if (!count || *count == 0) {
        return std::unexpected(quoted(total_name, *total_shards) + ", should be a positive integer");
    }
    const std::optional<std::uint64_t> index = plain_number(*shard_index);
    if (!index) return std::unexpected(quoted(index_name, *shard_index) + ", should be a non-negative integer");
    // Indexes start at 0, so with a count of 4 the last one is 3. A remainder by 4 never reaches
    // 4, and such a shard would silently hold no tests.
    if (*index >= *count) {
        return std::unexpected(quoted(index_name, *shard_index) + ", should be less than " + std::string(total_name) +
                               " (" + std::to_string(*count) + ")");
    }
    return Shard{*index, *count};
}

}  // namespace orrin
