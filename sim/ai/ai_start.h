// The start of the computer players, as world construction and the game load call it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "formats/aiscript.h"

namespace kh::world {
struct World;
}

namespace kh::ai_start {

// Run once after a new world is built: stores the AI tables in the world and gives every
// slot 0-7 a fresh computer-player state at its script entry (the slot's ai_script), then
// drops the world's carried mission tech. Stand-in: the first script run, the worker AI's
// record of the slots' buildings and the marking of the plan steps they meet come with
// the computer players.
void start_computer_players(world::World& world, std::shared_ptr<const aiscript::AiScripts> tables);

// Marks the research steps of a slot's plan that the slot already has (with `carry`,
// the carried mission tech). Stand-in: marks nothing until the computer players exist.
void check_script(world::World& world, std::uint8_t slot, std::span<const std::uint8_t> plan,
                  bool carry);

// A restored game's start of play for the computer players: the script position and the
// parameters carry on; the workers' counts and the plan's progress are cleared, and the
// progress of each computer slot is marked again from its buildings.
void remark_plans(world::World& world);

}  // namespace kh::ai_start
