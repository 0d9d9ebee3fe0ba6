// The extras a lobby sets for every player of a network game, and the pieces of the
// --lobby text that name extras and races.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/extras.h"

namespace kh::lobby {

// The defaults, with each pair that names a shared row (exactly) and holds one of its values
// written over them, in order; pairs naming another row, no row, or a value the row does not
// have are passed over.
extras::ExtraValues extras_from_pairs(std::span<const std::pair<std::string, std::uint8_t>> pairs);

// The names of the rows a lobby sets for everyone, in catalogue order.
std::vector<std::string_view> game_extra_names();

// (catalogue row, value) pairs as a --lobby text gives them.
using ExtraPairs = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

// Removes every pair of the row, keeping the others in their order, so that a pair added
// next is the only one of its row.
void drop_extra_pairs(ExtraPairs& pairs, std::uint8_t row);

// A race list split at every "/" and ":": "human" 0, "orc" 1, "map" or "random" 2 (the
// map's own). Any other piece, an empty one too, is refused with "unknown race {piece}
// (human, orc or map)".
std::expected<std::vector<std::uint8_t>, std::string> parse_races(std::string_view text);

// The refusals of the --lobby text's extras key: a piece that is not NAME=VALUE, a name the
// lobby does not set for everyone, and a value the row does not have.
std::string extras_pair_needed_text(std::string_view piece);
std::string extra_not_shared_text(std::string_view name);
std::string extra_value_refused_text(std::string_view value, const extras::Row& row);

}  // namespace kh::lobby
