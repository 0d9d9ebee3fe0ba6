// Sound events: what the tick tells the client to play.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::sound {

// Event codes (the low byte of a payload) raised here.
inline constexpr std::uint8_t kClickVoice = 0;
inline constexpr std::uint8_t kCritterExploded = 5;
inline constexpr std::uint8_t kWeaponSound = 7;
inline constexpr std::uint8_t kWorkArmed = 8;
inline constexpr std::uint8_t kWorkSound = 9;
inline constexpr std::uint8_t kRescued = 17;       // a unit was rescued
inline constexpr std::uint8_t kOwnerChanged = 18;  // a unit changed hands otherwise
inline constexpr std::uint8_t kCoastStep = 16;     // a unit that makes it steps onto a coast tile

// Appends a unit sound (kind 0) for the unit: its hidden flag, whether the viewer does not
// see it, its tile and the payload.
void push_unit_sound(world::World& world, const world::Unit& unit, std::uint64_t payload);

// A positional sound at the tile of a pixel point. It is unseen when the tile lies on the
// map and either outside the vision grid or in the viewer's fog; a negative pixel or a tile
// off the map is never unseen.
void emit_at(world::World& world, std::int32_t x, std::int32_t y, std::uint64_t payload);
// The unit's animation reached its sound op: the sound armed for it, if any, is taken from
// the armed-sound map and appended (code 7 with the type for a weapon, code 9 for work).
void emit_unit(world::World& world, std::size_t unit_index);
// A worker starts its work sound: armed for the unit, announced as a voice.
void start_work_sound(world::World& world, std::size_t unit_index);
// The voice of a clicked unit of the viewer's or the neutral slot, with the view's click
// memory: the same unit again within the click cool-down says nothing, repeated clicks
// annoy it, and the tenth click on a critter in a single-person game blows it up.
void unit_clicked(world::World& world, std::uint32_t unit_id);
// Not a multiplayer game, and exactly one slot is a person's.
bool single_person_game(const world::World& world);
// The critter bursts: it dies with its effects, an explosion shows at its middle.
void explode_critter(world::World& world, std::size_t unit_index);
// The number of annoyed answers a unit type has.
std::uint8_t annoyed_voices(std::uint8_t type);

}  // namespace kh::sound
