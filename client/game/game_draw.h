// The game screen's draw pass: what the HUD shows, gathered from the game each frame.
#pragma once

#include <cstdint>
#include <vector>

#include "client/game/hud_frame.h"

namespace kh::world {
struct World;
}

namespace kh::game {

// The seat's control groups 0-9 that hold standing units, in group order; none for a seat
// past the player table.
std::vector<GroupTab> group_tabs(const world::World& world, std::uint8_t seat);

}  // namespace kh::game
