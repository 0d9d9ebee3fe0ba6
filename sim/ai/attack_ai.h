// The attack AI of the computer players: their attack waves, the threat grid of 8 × 8-tile
// blocks, the base boxes, the choice of targets and goals, and the unit pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/point.h"
#include "sim/world/ai_state.h"
#include "sim/world/unit.h"

namespace kh::world {
struct World;
}
namespace kh::terrain {
struct Terrain;
}

namespace kh::attack_ai {

// Sets a mobile unit's AI mode and goal (also called set_goal); nothing for a unit that is
// dying, a remains or carries goods. Without a goal the unit's own tile is its goal. A blocked
// goal moves to a free tile within 16 rings. True when the unit can get there without a
// transport; a land unit bound for another area keeps the goal and waits for a transport, a
// ship keeps its old goal and mode. Draws nothing.
bool acquire_target(world::World& world, std::size_t unit_index, world::UnitAiMode mode,
                    std::optional<Point> goal);

// A unit that can move and is neither dying nor a building attacks its attacker.
void strike_back(world::World& world, std::size_t unit_index, std::uint32_t attacker_id);
// Where a land wave against `player` goes: near the far side of the land the player holds,
// seen from its hall; none when the player has no units.
std::optional<Point> pick_wave_target(const world::World& world, std::uint8_t player);
// The attack AI of every computer player for one tick: the scripts every tick, and every 50
// ticks the threat grid, the waves, the research requests, the base boxes and the unit pass.
void run(world::World& world);

// The nearest unit of a hostile player that the unit's type can attack.
std::optional<std::uint32_t> nearest_enemy(const world::World& world, std::size_t unit_index);
// The hall of `player` nearest to the given unit; one that walks only considers halls of its
// own area.
std::optional<std::size_t> nearest_hall(const world::World& world, std::uint8_t player,
                                        std::size_t unit_index);
// A tile near (x, y) spread by two Rng outputs the caller drew (size / 2 tiles wide, a
// quarter of it back), kept on a map of `size` (at least 1).
Point jitter_point(std::int32_t x, std::int32_t y, std::int32_t size, std::uint32_t r1,
                   std::uint32_t r2);

// ---- The threat grid and the lists the unit rules share (sim/ai/attack_ai.cpp)

// Appends the blocks [first, last) of a grid `blocks_per_row` wide, each judged land, sea or
// neither by its tiles on the map; none when the map is narrower than a block.
void threat_grid(const terrain::Terrain& terrain, std::uint64_t blocks_per_row, std::uint64_t first,
                 std::uint64_t last, std::vector<world::ThreatBlock>& grid);
// Per unit type 0-57, how much its health weighs in the threat grid: its damage scaled by how
// fast it strikes, against the second type.
std::vector<std::uint16_t> strength_weights(const world::World& world);
// The ids held in a transport's passenger slots, in slot order (also called info::slot_units).
std::vector<std::uint32_t> slot_units(std::span<const std::optional<std::uint32_t>> slots);
// The unit indexes of the player's owner list (0-15) in list order; keys without a unit are
// left out.
std::vector<std::size_t> owner_units(const world::World& world, std::uint8_t player);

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
// The unit pass that ends the attack AI's periodic pass: casters first take their turn, then
// every computer unit is driven by its AI mode.
void run_unit_pass(world::World& world);

}  // namespace kh::attack_ai
