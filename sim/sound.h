// Sound events: what the tick tells the client to play.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::sound {

// A positional sound at the tile of a pixel point. Stand-in: nothing.
void emit_at(world::World& world, std::int32_t x, std::int32_t y, std::uint64_t payload);
// The unit's armed sound, taken out of the armed-sound map. Stand-in: nothing.
void emit_unit(world::World& world, std::size_t unit_index);
// A worker starts its work sound. Stand-in: nothing.
void start_work_sound(world::World& world, std::size_t unit_index);
// The voice of a clicked unit. Stand-in: nothing.
void unit_clicked(world::World& world, std::uint32_t unit_id);
// Not a multiplayer game, and exactly one slot is a person's. Stand-in: false.
bool single_person_game(const world::World& world);
// The critter bursts. Stand-in: nothing.
void explode_critter(world::World& world, std::size_t unit_index);

}  // namespace kh::sound
