// Command application: the checks and effects of every command variant. Each variant's
// effect is the rule of the module that owns it; this module holds the checks, the loops
// over listed and selected units, control groups, speed, pause and the end of a player's game.
#pragma once

#include "sim/world/command.h"

namespace kh::world {
struct World;
}

namespace kh::apply {

// Applies one command (also called World::apply_command). Commands naming absent, foreign,
// dying or unfit units are ignored for those units; nothing is reported.
void apply_command(world::World& world, const world::Command& command);

// The unit-order variants: Move, Stop, Follow, Board, Harvest, ReturnGoods, Attack,
// AttackMove, Patrol, StandGround, AttackGround, Demolish and Unload.
bool is_unit_order(const world::Command& command);

}  // namespace kh::apply
