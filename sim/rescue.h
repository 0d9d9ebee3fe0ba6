// Rescue and changes of owner. Only what the world model calls exists so far.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::rescue {

// Hands the unit to another player. Stand-in: nothing until the rescue rules exist.
void change_owner(world::World& world, std::size_t unit_index, std::uint8_t new_owner,
                  bool with_sound);
// The player's selected units hold still at the end of their animation cycle. Stand-in:
// nothing.
void flag_selection(world::World& world, std::uint8_t player);
// Releases the hold of flag_selection. Stand-in: nothing.
void unflag_selection(world::World& world, std::uint8_t player);

}  // namespace kh::rescue
