// The extras a lobby sets for every player of a network game.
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

// Removes every (row, value) pair of `row`, keeping the others in order: a row given again
// replaces its earlier value.
void drop_extra_pairs(std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs, std::uint8_t row);

// A --lobby race list: pieces split at "/" and ":", each trimmed, "human" 0, "orc" 1, "map"
// or "random" 2. Any other piece, an empty one too, gives the race message.
std::expected<std::vector<std::uint8_t>, std::string> parse_races(std::string_view text);

// The messages of the --lobby extras key: a part that is no pair, a name of no shared row,
// a value the row refuses.
std::string not_a_pair_text(std::string_view part);
std::string not_shared_text(std::string_view name);
std::string not_a_value_text(std::string_view value, const extras::Row& row);

}  // namespace kh::lobby
