// Per-tick bookkeeping of the world's per-unit lists and maps: the draw order by depth,
// dropping the entries of vanished units, the alert countdowns and the remembered ruins.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/world/markers.h"
#include "sim/world/view_state.h"
#include "sim/world/world.h"

namespace kh::world {

// The depth of an id that names no unit or a dying unit: drawn first.
inline constexpr std::int32_t kBackDepth = -32768;
// A unit's row in the draw order: its pixel row, or the back while it dies.
inline std::int32_t draw_row(const Unit& u) { return u.dying ? kBackDepth : u.pixel.y(); }

// Sorts the ids by their units' pixel rows, ascending, keeping the order of equal rows.
// Returns whether that changed the order.
bool sort_ids_by_depth(std::vector<std::uint32_t>& ids, const World& world);

// Sorts (depth, tag) pairs by depth, keeping the order of equal depths, given how many
// pairs have a deeper one just before them: the order sort_ids_by_depth gives the ids, for
// a caller that keys entries of its own.
void sort_keyed_by_depth(std::vector<std::pair<std::int32_t, std::uint32_t>>& keyed,
                         std::size_t descents);

// Removes the entries whose id names no unit of the world.
template <class Value>
void retain_existing_units(std::map<std::uint32_t, Value>& map, const World& world) {
    std::erase_if(map, [&world](const auto& entry) { return !world.unit_index(entry.first); });
}

// Lowers every countdown by one (wrapping below 0 like a u8) and removes the entries that
// reach 0.
void tick_down_counters(std::map<std::uint32_t, std::uint8_t>& counters);

// Remembers a ruin in the first free slot; false when all are taken (the ruin is dropped).
bool push_ruin_mark(std::array<std::optional<RememberedRuin>, kRememberedRuins>& table,
                    const RememberedRuin& ruin);

}  // namespace kh::world
