// Spells. Only what the world model calls exists so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::spells {

// Command::Cast and the spell actions of a selection. Stand-in: nothing.
void cast_command(world::World& world, std::uint8_t player, std::uint32_t caster_id,
                  std::uint8_t spell, std::optional<std::uint32_t> target, std::int32_t x,
                  std::int32_t y);
// One step of the unit's cast order. Stand-in: nothing.
void cast_step(world::World& world, std::size_t unit_index);

// The rune pass of the tick. Stand-in: nothing until the rune rules exist.
void step_runes(world::World& world);
// The unit upkeep pass of the tick (timers, decay). Stand-in: nothing.
void step_upkeep(world::World& world);

}  // namespace kh::spells
