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

// ---- Victory and defeat (stand-ins until the outcome rules are built)

// 0 the player has won, 1 lost, 255 undecided. Stand-in: 255.
std::uint8_t is_beaten(const world::World& world, std::uint8_t player, bool check_others,
                       std::uint32_t mode, std::uint32_t limit);
// The player owns a unit that counts as a force, or a building. Stand-in: true.
bool has_forces(const world::World& world, std::uint8_t player);
// has_forces, and a person has not left the game. Stand-in: true.
bool is_alive(const world::World& world, std::uint8_t player);
// The player is defeated. Stand-in: its outcome becomes lost.
void defeat_player(world::World& world, std::uint8_t player);
// Command::DropPlayer: the player leaves the game. Stand-in: nothing.
void drop_player(world::World& world, std::uint8_t player);

// The victory and defeat evaluation of the tick. Stand-in: nothing until the victory rules
// exist.
void check_victory(world::World& world);

}  // namespace kh::victory
