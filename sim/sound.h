// Sound events: the simulation never plays a sound, it appends events to the world's list
// for the client to drain after the step. Only the unit sounds movement raises exist so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::sound {

// Event codes (the low byte of a payload) raised here.
inline constexpr std::uint8_t kWeaponSound = 7;
inline constexpr std::uint8_t kWorkSound = 9;
inline constexpr std::uint8_t kCoastStep = 16;  // a unit that makes it steps onto a coast tile

// Appends a unit sound (kind 0) for the unit: its hidden flag, whether the viewer does not
// see it, its tile and the payload.
void push_unit_sound(world::World& world, const world::Unit& unit, std::uint64_t payload);
// The unit's animation reached its sound op: the sound armed for it, if any, is taken from
// the armed-sound map and appended (code 7 with the type for a weapon, code 9 for work).
void emit_unit(world::World& world, std::size_t unit_index);

}  // namespace kh::sound
