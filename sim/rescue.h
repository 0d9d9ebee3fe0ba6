// Owner changes, rescue, and the held animations of selected units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kh::world {
struct World;
}

namespace kh::rescue {

// Hands the unit to another player. Stand-in: nothing.
void change_owner(world::World& world, std::size_t unit_index, std::uint8_t new_owner,
                  bool with_sound);
// The player's selected units hold their animations. Stand-in: nothing.
void flag_selection(world::World& world, std::uint8_t player);
// The player's selected units release their animations. Stand-in: nothing.
void unflag_selection(world::World& world, std::uint8_t player);
// The player's selection as indexes of existing units of the player. Stand-in: none.
std::vector<std::size_t> selected_unit_indices(const world::World& world, std::uint8_t player);

}  // namespace kh::rescue
