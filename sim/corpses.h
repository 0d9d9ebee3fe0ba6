// The corpse rules spawning calls. Only what spawning needs exists so far.
#pragma once

#include <cstdint>

#include "sim/world/unit_table.h"

namespace kh::corpses {

// Flags every corpse whose footprint overlaps the rectangle, so that a building placed
// there clears them. Stand-in: the corpse rules are not built yet, so nothing is flagged.
void mark_under_footprint(world::UnitTable& units, std::int32_t x, std::int32_t y,
                          std::uint8_t width, std::uint8_t height);

}  // namespace kh::corpses
