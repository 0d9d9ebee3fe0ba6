// The attack AI of the computer players, as spawning, construction and the battle rules call it.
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
// The point a computer player's counter-attack heads for. Stand-in: none.
std::optional<Point> pick_wave_target(world::World& world, std::uint8_t player);
// The attack AI of every computer player for one tick. Stand-in: nothing until the attack
// AI exists.
void run(world::World& world);

// The nearest unit of a hostile player that the unit's type can attack. Stand-in: none.
std::optional<std::uint32_t> nearest_enemy(world::World& world, std::size_t unit_index);
// The unit of `player` with the gold-storage flag nearest to the given unit. Stand-in: none.
std::optional<std::size_t> nearest_hall(world::World& world, std::uint8_t player,
                                        std::size_t unit_index);
// A tile near (x, y) spread by two Rng outputs the caller drew, kept on a map of `size`.
// Stand-in: (x, y) clamped to the map.
Point jitter_point(std::int32_t x, std::int32_t y, std::int32_t size, std::uint32_t r1,
                   std::uint32_t r2);

// ---- New units, the order operations and the unit pass (sim/ai/unit_ai.cpp)

// Every new unit's start: its AI fields are cleared, and a computer player's mobile unit that
// is neither worker nor tanker gets its first mode and goal (a land unit guards a staging
// tile between its hall and the nearest enemy, which may draw two Rng outputs).
void init_unit_ai(world::World& world, std::size_t unit_index);
// The staging tile of a new land unit whose hall stands at `hall` and whose nearest enemy at
// `enemy`: the first tile outside the owner's base box on the line between them (near the
// unit's own tile, by two Rng outputs, when that lies off the map), moved to free ground
// within 24 rings; the unit's own tile when none is free or it lies in another area.
Point staging_goal(world::World& world, std::size_t unit_index, Point hall, Point enemy);
// The order the owner's Attack command would give this one unit at (x, y) or the target.
void order_by_command(world::World& world, std::size_t unit_index,
                      std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);
// The computer attack order toward the target (its tile when it still exists) or (x, y);
// transports head for their landing spot.
void order_ai_attack(world::World& world, std::size_t unit_index,
                     std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);
// A patrol between (x1, y1) and (x2, y2), recorded as the unit's post.
void order_patrol(world::World& world, std::size_t unit_index, std::int32_t x1, std::int32_t y1,
                  std::int32_t x2, std::int32_t y2);
// The unit takes orders from these operations: it is not dying, not a building, and its
// type's move class is known and not 0.
bool orderable(const world::World& world, const world::Unit& unit);
// Sets the unit's mode and goal (acquire_target) and tells whether the goal can be reached
// without a transport. Stand-in: judged from the goal acquire_target left, until
// acquire_target answers it itself.
bool set_goal_reachable(world::World& world, std::size_t unit_index, world::UnitAiMode mode,
                        std::optional<Point> goal);
// The unit pass that ends the attack AI's periodic pass: casters first take their turn, then
// every computer unit is driven by its AI mode.
void run_unit_pass(world::World& world);

}  // namespace kh::attack_ai
