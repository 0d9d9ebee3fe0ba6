// Spell casting and the effects of spells; the runes spells lay and the per-tick upkeep of
// the units' timers, mana and decay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::spells {

inline constexpr std::uint8_t kFirstSpell = 38;
inline constexpr std::uint8_t kLastSpell = 56;
inline constexpr std::uint8_t kNeverCast = 40;  // in the table, but never cast

// A castable spell number: 38, 39 or 41-56.
constexpr bool is_spell(std::uint8_t spell) {
    return spell >= kFirstSpell && spell <= kLastSpell && spell != kNeverCast;
}
// The spells cast at a unit; the others are cast at a tile (48 at the caster's place).
bool targets_unit(std::uint8_t spell);
// The bit of a player's known spells that a spell needs; none for a number that is no spell.
std::optional<std::uint8_t> research_bit(std::uint8_t spell);
// The unit's type casts the spell and its owner knows it.
bool may_cast(const world::World& world, const world::Unit& caster, std::uint8_t spell);

// Command::Cast: the caster gets the Cast order. Only the player's own standing caster whose
// type casts a spell it knows is ordered, and a unit spell needs a target.
void cast_command(world::World& world, std::uint8_t player, std::uint32_t caster_id,
                  std::uint8_t spell, std::optional<std::uint32_t> target, std::int32_t x,
                  std::int32_t y);
// One strike of a casting unit: the target is checked, the mana paid, the cast counted and
// heard, then the spell takes effect. Every spell but the two channelled ones (47, 56) ends
// after its strike.
void cast_step(world::World& world, std::size_t unit_index);
// An effect of the given kind bound to a unit's place, drawn at its box's middle.
void effect_on_unit(world::World& world, std::uint8_t kind, std::size_t unit_index);
// The kind-22 effect at a unit.
void effect_at_unit(world::World& world, std::size_t unit_index);
// Five flames that circle the unit with that id, starting around the pixel point (x, y).
void ring_effect(world::World& world, std::uint32_t unit_id, std::int32_t x, std::int32_t y);

// The rune pass of the tick: runes age, glow every 256 ticks and go off under a ground unit.
void step_runes(world::World& world);
// The unit upkeep pass of the tick: timers, jitter, regeneration, mana and decay.
void step_upkeep(world::World& world);

}  // namespace kh::spells
