// Corpses and remains: what a dead unit leaves, and how long.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/world/unit_table.h"

namespace kh::world {
struct World;
}

namespace kh::corpses {

// Flags every dying unit not yet in its remains whose footprint touches or overlaps the
// rectangle (a corpse's widened by a tile), so that a building placed there clears them.
void mark_under_footprint(world::UnitTable& units, std::int32_t x, std::int32_t y,
                          std::uint8_t width, std::uint8_t height);

// A dying unit starts its corpse stage: a corpse by its type, rubble by its width for a
// building, or straight to its remains.
void begin_corpse(world::World& world, std::size_t unit_index);
// A corpse passes to its remains, owned by the neutral slot.
void to_remains(world::World& world, std::size_t unit_index);

}  // namespace kh::corpses
