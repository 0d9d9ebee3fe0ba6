// Per-tick bookkeeping of the world's per-unit lists and maps.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/world/world.h"

namespace kh::world {

// Sorts the ids by their units' pixel rows. Stand-in: leaves the order as it is.
void sort_ids_by_depth(std::vector<std::uint32_t>& ids, const World& world);

// Removes the entries whose id names no unit of the world.
template <class Value>
void retain_existing_units(std::map<std::uint32_t, Value>& map, const World& world) {
    std::erase_if(map, [&world](const auto& entry) { return !world.unit_index(entry.first); });
}

// Lowers every countdown by one and removes the entries that reach 0. Stand-in: nothing.
void tick_down_counters(std::map<std::uint32_t, std::uint8_t>& counters);

}  // namespace kh::world
