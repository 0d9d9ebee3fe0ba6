// Movement: a unit with somewhere to go advances one tile per call of move_step, which the
// step of every moving order calls once per tick until it reports arrival. The unit keeps
// a short stored path (tiles, next first) and plans a new one with the path finder when it
// runs out. The step keeps the occupant grids, waits for units that are about to move on,
// plans again when blocked, and faces and animates the unit. The tile changes at once; the
// pixel position catches up through the walk animation.
//
// Also the tile tests the path finder shares (passability, crossing an occupied tile), two
// line walks that pick landing and approach tiles, and the small helpers the order code
// uses around movement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/terrain.h"
#include "sim/world/order.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::movement {

// One movement request, built by the caller.
struct MoveGoal {
    std::uint32_t kind = 0;  // 1: the search ends in `rect`; otherwise in the 3 × 3 around `goal`
    world::TileBox rect;     // inclusive; for a unit target its footprint widened by one
    Point goal;              // the tile to reach
    std::int32_t range = 0;  // arrival distance, Chebyshev, in tiles
    bool exact = false;      // sea and air units get no extra tile of tolerance
};

// Results of move_step.
enum MoveResult : std::uint8_t {
    kArrived = 0,
    kMoved = 1,    // one tile
    kWaiting = 2,  // waiting or blocked
    kNoPath = 3,
};

// ---- Passability masks: tile flag bits that block a mover.
inline constexpr std::uint16_t kLandingMask = 0x0901;  // a unit stepping ashore, any layer
inline constexpr std::uint16_t kGroundMask = 0x09ce;
inline constexpr std::uint16_t kSeaMask = 0x0903;
inline constexpr std::uint16_t kAirMask = 0x0200;
// Computer units that nothing provoked plan through walls they may break.
inline constexpr std::uint16_t kPlanThroughWalls = 0x0004;

// The mask a unit steps under: the landing mask when its landing flag is set, else its
// layer's.
std::uint16_t step_mask(const world::Unit& unit);
// The mask a unit plans under: the step mask, without the wall bit for a computer unit
// (owner not a person) that has no remembered attacker and is not invisible.
std::uint16_t plan_mask(const world::World& world, const world::Unit& unit);

// The tile is off the map or its flag word shares a bit with the mask. A unit bit of the
// flag word does not count where the occupant grid records the unit: that unit is judged by
// occupant_gives_way instead.
bool is_blocked(const world::World& world, std::uint16_t mask, std::int32_t x, std::int32_t y);
// The unit recorded on (x, y) in the mover's occupant grid (air for flyers, else ground).
std::optional<std::uint32_t> holder_at(const world::World& world, const world::Unit& mover,
                                       std::int32_t x, std::int32_t y);
// is_blocked and holder_at of one tile at once: the path finder's inner loop.
struct TileProbe {
    bool blocked = true;
    std::optional<std::uint32_t> holder;
};
inline TileProbe probe_tile(const world::World& world, bool air_grid, std::uint16_t mask,
                            std::int32_t x, std::int32_t y) {
    const terrain::Terrain& t = world.terrain;
    if (!t.on_map(x, y)) return {};
    const std::size_t i = t.index(x, y);
    const std::optional<std::uint32_t>& ground = world.ground_occupants[i];
    const std::optional<std::uint32_t>& air = world.air_occupants[i];
    std::uint16_t f = t.flags[i];
    if (ground) f &= static_cast<std::uint16_t>(~terrain::kGroundUnit);
    if (air) f &= static_cast<std::uint16_t>(~terrain::kAirUnit);
    return {(f & mask) != 0, air_grid ? air : ground};
}
// A path may cross the tile the occupant holds: it no longer exists, or it is a friend
// about to move on, or the mover is a fighter whose order lets it push through enemies.
bool occupant_gives_way(const world::World& world, const world::Unit& mover,
                        std::uint32_t occupant);

// The two line walks: along the straight line from `from` to `to`, backwards from the far
// end, the tile looked at just before the first tile that passes the test; the far end
// when it passes itself. When none passes: the last tile looked at with `keep_last`, else
// the far end.
//
// For a transport's landing: a tile passes when it is on the map, in `area` and has none of
// the bits 0x803. Without an area no tile passes.
Point edge_before_area(const world::World& world, Point from, Point to,
                       std::optional<std::uint16_t> area, bool keep_last);
// What a tile must offer to end edge_before_open's walk: it shares no bit with `mask`, and
// the mover flies or the tile lies in `area`.
struct OpenFilter {
    std::uint16_t mask = 0;
    bool flying = false;
    std::optional<std::uint16_t> area;
};
// For approach tiles of the order code.
Point edge_before_open(const world::World& world, Point from, Point to, const OpenFilter& filter,
                       bool keep_last);

// ---- The step

// Advances the unit at `unit_index` one tile toward the goal, planning when its stored path
// is empty: kArrived, kMoved, kWaiting or kNoPath. `restart_walk` starts the walk animation
// again even when the unit is already walking.
std::uint8_t move_step(world::World& world, std::size_t unit_index, const MoveGoal& goal,
                       bool restart_walk);
// move_step; on kNoPath the unit stops, and the order update runs again once when it then
// stands.
std::uint8_t move_or_stop(world::World& world, std::size_t unit_index, const MoveGoal& goal);

// ---- Helpers of the order code

// Where `mover` heads to reach `target`: a unit's tile, a shore building's corner in the
// mover's area, or the side of a building's footprint facing the mover.
Point approach_point(const world::World& world, const world::Unit& mover,
                     const world::Unit& target);
// The tile of the unit's footprint facing (x, y): per axis its near edge, far edge, or its
// middle (w / 2) when (x, y) lies within the footprint's span.
Point footprint_point(std::int32_t x, std::int32_t y, const world::Unit& unit);
// Starts animation `animation` and runs its first step at once.
void set_animation(world::World& world, std::size_t unit_index, std::uint8_t animation);
// Starts animation `animation` at its script entry (0 without one) with the given wait,
// running no step.
void show_animation(const world::World& world, world::Unit& unit, std::uint8_t animation,
                    std::uint8_t wait);
// Drops the stored path and the blocked count; a remembered attacker the unit can no longer
// see is forgotten.
void clear_path(world::World& world, std::size_t unit_index);
// Gives the order, then installs what the follow-up slot holds.
void order_then_resume(world::World& world, std::size_t unit_index, const world::Order& order);
// Puts an order into the follow-up slot, unless the unit is in a building or aboard, busy
// constructing, or dying; Stand ends the current order instead.
void defer_order(world::World& world, std::size_t unit_index, const world::Order& order);

}  // namespace kh::movement
