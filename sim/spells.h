// Spell casting and the effects of spells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::spells {

// Command::Cast: the caster gets the Cast order. Stand-in: nothing.
void cast_command(world::World& world, std::uint8_t player, std::uint32_t caster_id,
                  std::uint8_t spell, std::optional<std::uint32_t> target, std::int32_t x,
                  std::int32_t y);
// One strike of a casting unit. Stand-in: nothing.
void cast_step(world::World& world, std::size_t unit_index);
// An effect of the given kind on a unit. Stand-in: nothing.
void effect_on_unit(world::World& world, std::uint8_t kind, std::size_t unit_index);
// The kind-22 effect at a unit. Stand-in: nothing.
void effect_at_unit(world::World& world, std::size_t unit_index);
// Five flames around a pixel point. Stand-in: nothing.
void ring_effect(world::World& world, std::uint32_t unit_id, std::int32_t x, std::int32_t y);

// The rune pass of the tick. Stand-in: nothing until the rune rules exist.
void step_runes(world::World& world);
// The unit upkeep pass of the tick (timers, decay). Stand-in: nothing.
void step_upkeep(world::World& world);

}  // namespace kh::spells
