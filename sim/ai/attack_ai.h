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

// The computer players' start of a new unit (also called init_unit_ai): clears its computer-player
// task. Stand-in: the first task of a computer player's fighting unit (which may draw from the Rng)
// is given once the attack AI is built.
void place_near(world::World& world, std::size_t unit_index);

// Sets a mobile unit's AI mode and goal (also called set_goal); nothing for a unit that is
// dying, a remains or carries goods. Without a goal the unit's own tile is its goal. A blocked
// goal moves to a free tile within 16 rings. True when the unit can get there without a
// transport; a land unit bound for another area keeps the goal and waits for a transport, a
// ship keeps its old goal and mode. Draws nothing.
bool acquire_target(world::World& world, std::size_t unit_index, world::UnitAiMode mode,
                    std::optional<Point> goal);

// A unit that can move and is neither dying nor a building attacks its attacker.
void strike_back(world::World& world, std::size_t unit_index, std::uint32_t attacker_id);
// Sends a group of the computer player after a target. Stand-in: nothing.
void order_group(world::World& world, std::size_t unit_index, std::uint8_t kind,
                 std::uint32_t target_id, Point tile);
// Where a land wave against `player` goes: near the far side of the land the player holds,
// seen from its hall; none when the player has no units.
std::optional<Point> pick_wave_target(const world::World& world, std::uint8_t player);
// The attack AI of every computer player for one tick: the scripts every tick, and every 50
// ticks the threat grid, the waves, the research requests, the base boxes and the unit pass.
void run(world::World& world);

// Gives a computer player's unit the order a player's target command at the tile would give.
// Stand-in: nothing until the attack AI exists.
void order_move(world::World& world, std::size_t unit_index, std::uint8_t kind, std::int32_t x,
                std::int32_t y);
// The computer player's move-or-attack order toward a unit and tile, boarding transports
// when needed. Stand-in: nothing until the attack AI exists.
void order_group(world::World& world, std::size_t unit_index, std::uint8_t kind,
                 std::uint32_t unit_id, std::int32_t x, std::int32_t y);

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

// The unit pass that ends the attack AI's periodic pass: drives every computer unit by its AI
// mode. Stand-in: nothing.
void run_unit_pass(world::World& world);

}  // namespace kh::attack_ai
