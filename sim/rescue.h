// Owner changes, rescue, and the held animations of selected units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kh::world {
struct World;
}

namespace kh::rescue {

// Hands the unit to another player: its production refunded, both owners' counts and
// lists, the owner-change event, the new owner's upgraded kind under Enhanced rules, the
// owner's hall flag, a sound (rescue or capture) when asked, and the highlight.
void change_owner(world::World& world, std::size_t unit_index, std::uint8_t new_owner,
                  bool with_sound);
// The player's selected units hold their animations at the end of their cycles.
void flag_selection(world::World& world, std::uint8_t player);
// The player's selected units release their animations (a hold not yet taken is withdrawn).
void unflag_selection(world::World& world, std::uint8_t player);
// The player's selection as indexes of existing units of the player; none past slot 15.
std::vector<std::size_t> selected_unit_indices(const world::World& world, std::uint8_t player);

}  // namespace kh::rescue
