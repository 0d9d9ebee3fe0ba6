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
// The player's selected land units hold still at the end of their animation cycle.
void flag_selection(world::World& world, std::uint8_t player);
// Releases the hold of flag_selection.
void unflag_selection(world::World& world, std::uint8_t player);
// The player's selection (slots, then overflow) as indexes of the player's units that
// stand on the map and walk on land.
std::vector<std::size_t> selected_unit_indices(const world::World& world, std::uint8_t player);

}  // namespace kh::rescue
