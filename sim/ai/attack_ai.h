// The attack AI of the computer players, as spawning and construction call it. Only the start of a
// new unit and its first goal exist so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "base/point.h"
#include "sim/world/unit.h"

namespace kh::world {
struct World;
}

namespace kh::attack_ai {

// The computer players' start of a new unit (also called init_unit_ai): clears its computer-player
// task. Stand-in: the first task of a computer player's fighting unit (which may draw from the Rng)
// is given once the attack AI is built.
void place_near(world::World& world, std::size_t unit_index);

// What a goal aims at: a tile, or a unit by id.
using GoalTarget = std::variant<Point, std::uint32_t>;

// Gives an armed unit that is not dying, inside or a corpse a goal (also called set_goal): the
// target's tile, and its area when that differs from the unit's own. Draws nothing. Stand-in: a
// blocked tile is not yet moved to a free one nearby.
void acquire_target(world::World& world, std::size_t unit_index, world::UnitAiMode mode,
                    GoalTarget target);

// A computer or person unit strikes back at its attacker: an AttackUnit order, unless the
// attacker is dying or a building.
void strike_back(world::World& world, std::size_t unit_index, std::uint32_t attacker_id);
// Sends a group of the computer player after a target. Stand-in: nothing.
void order_group(world::World& world, std::size_t unit_index, std::uint8_t kind,
                 std::uint32_t target_id, Point tile);
// The point a computer player's counter-attack heads for. Stand-in: none.
std::optional<Point> pick_wave_target(world::World& world, std::uint8_t player);
// The attack AI of every computer player for one tick. Stand-in: nothing until the attack
// AI exists.
void run(world::World& world);

// Gives a computer player's unit the order a player's target command at the tile would give.
// Stand-in: nothing until the attack AI exists.
void order_move(world::World& world, std::size_t unit_index, std::uint8_t kind, std::int32_t x,
                std::int32_t y);
// The computer player's move-or-attack order toward a unit and tile, boarding transports
// when needed. Stand-in: nothing until the attack AI exists.
void order_group(world::World& world, std::size_t unit_index, std::uint8_t kind,
                 std::uint32_t unit_id, std::int32_t x, std::int32_t y);

// The nearest unit of a hostile player that the unit's type can attack. Stand-in: none.
std::optional<std::uint32_t> nearest_enemy(world::World& world, std::size_t unit_index);
// The unit of `player` with the gold-storage flag nearest to the given unit. Stand-in: none.
std::optional<std::size_t> nearest_hall(world::World& world, std::uint8_t player,
                                        std::size_t unit_index);
// A tile near (x, y) spread by two Rng outputs the caller drew, kept on a map of `size`.
// Stand-in: (x, y) clamped to the map.
Point jitter_point(std::int32_t x, std::int32_t y, std::int32_t size, std::uint32_t r1,
                   std::uint32_t r2);

// The unit pass that ends the attack AI's periodic pass: drives every computer unit by its AI
// mode. Stand-in: nothing.
void run_unit_pass(world::World& world);

}  // namespace kh::attack_ai
