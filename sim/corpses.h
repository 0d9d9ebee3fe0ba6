// Corpses and remains: what a dead unit leaves, and how long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/world/unit_table.h"

namespace kh::world {
struct World;
}

namespace kh::corpses {

// Flags every corpse whose footprint overlaps the rectangle, so that a building placed
// there clears them. Stand-in: the corpse rules are not built yet, so nothing is flagged.
void mark_under_footprint(world::UnitTable& units, std::int32_t x, std::int32_t y,
                          std::uint8_t width, std::uint8_t height);

// A dying unit starts its corpse stage (or passes straight to its remains). Stand-in:
// nothing.
void begin_corpse(world::World& world, std::size_t unit_index);
// A corpse passes to its remains. Stand-in: nothing.
void to_remains(world::World& world, std::size_t unit_index);

}  // namespace kh::corpses
