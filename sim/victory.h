// Campaign mission objectives: which victory rule a game is judged by.
#pragma once

#include <cstdint>

#include "sim/objective.h"

namespace kh::world {
struct World;
}

namespace kh::victory {

// The objective a campaign entry (0-51) starts with; any other entry gets the generic one.
Objective mission_objective(std::uint8_t entry);

// A campaign mission's start adjustments to its players and units, run once its world is
// built. Stand-in: adjusts nothing until the mission rules exist.
void mission_setup(world::World& world);

// The victory and defeat evaluation of the tick. Stand-in: nothing until the victory rules
// exist.
void check_victory(world::World& world);
// A player who left the game. Stand-in: nothing.
void drop_player(world::World& world, std::uint8_t player);

}  // namespace kh::victory
