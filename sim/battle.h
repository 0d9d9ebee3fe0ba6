// Combat: strikes, attack pacing, missiles and area damage, the reaction to a hit and death.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/point.h"
#include "sim/movement.h"
#include "sim/world/missile.h"

namespace kh::world {
struct World;
struct Unit;
struct Missile;
}  // namespace kh::world

namespace kh::battle {

// What a strike aims at: a unit (its index, aimed at its centre) or a point in pixels.
struct FireTarget {
    std::optional<std::size_t> unit;
    Point aim;
};

// ---- Attacks

// The attack range R: the type's range with the range upgrades of types 18 and 19, at
// least 1.
std::int32_t attack_range(const world::World& world, const world::Unit& unit);
// The damage of the attacker's strike at the target before the random spread: its basic
// damage above the target's armour plus its piercing damage.
std::uint32_t strike_damage(const world::World& world, const world::Unit& attacker,
                            const world::Unit& target);
// One strike: melee hits at once, a ranged weapon launches a missile.
void fire(world::World& world, std::size_t shooter_index, const FireTarget& target,
          bool tower_shot);
// Delivers damage at once, to the unit with that id or to the wall tile (x, y).
void strike(world::World& world, bool at_unit, std::uint32_t target_id, std::int32_t x,
            std::int32_t y, std::uint8_t damage, std::uint32_t attacker_id);
// The target lies within R: measured to the approach point of a shore building for land
// attackers, else between the two footprints.
bool in_attack_range(const world::World& world, const world::Unit& attacker,
                     const world::Unit& target);
// Chebyshev distance between two footprints: 0 when they overlap, 1 when adjacent.
std::int32_t footprint_gap(const world::Unit& a, const world::Unit& b);
// Whether a blow struck from `distance` tiles lands, for a weapon or spell of `reach` tiles.
// An order's first attack cycle plays before its first step can walk the unit closer, so a
// blow far out of reach hits nothing; one tile of slack keeps the hit on a target that
// stepped off while the attack played.
constexpr bool strike_reaches(std::int32_t distance, std::int32_t reach) {
    return distance <= reach + 1;
}
// Where an attacker walks to get a target into range.
movement::MoveGoal attack_goal(const world::World& world, const world::Unit& attacker,
                               const world::Unit& target);
// The direction 0-7 toward a tile offset; (0, 0) gives east.
std::uint8_t direction_toward(std::int32_t dx, std::int32_t dy);
// The facing a unit takes toward a tile: the direction, turned broadside for ships.
std::uint8_t facing_toward(const world::World& world, const world::Unit& unit, std::int32_t x,
                           std::int32_t y);
// The attacker's weapon can hit the target's layer and kind.
bool can_hit(const world::World& world, const world::Unit& attacker, const world::Unit& target);
// Turns the unit toward the tile; arms its weapon unless casting.
void face_target(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y,
                 bool for_spell);
// A walking unit whose animation wait is below its attack delay restarts its attack wait.
bool restart_attack_wait(world::World& world, std::size_t unit_index);
// Attack pacing at a fixed aim tile.
void attack_step(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y);
// One tick of an order that attacks a unit.
void attack_unit_step(world::World& world, std::size_t unit_index, std::uint32_t target_id);
// Looks for a new target in range and attacks it.
void retarget(world::World& world, std::size_t unit_index);
// One tick of an order that attacks a wall tile.
void attack_wall_step(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y);
// One tick of walking up to a unit.
void approach_unit_step(world::World& world, std::size_t unit_index, std::uint32_t unit_id);

// ---- Missiles and area damage

// The loop of pixel offsets around a unit's centre on which orbiting flames circle, one
// entry per tick.
inline constexpr std::array<Point, 51> kOrbitCircle{{
    {1, -34},   {4, -34},   {7, -34},   {10, -33},  {13, -32},  {16, -31},  {19, -30},  {22, -28},
    {25, -26},  {28, -23},  {30, -20},  {31, -17},  {32, -14},  {32, -11},  {32, -8},   {31, -5},
    {30, -2},   {28, 1},    {25, 4},    {22, 6},    {19, 8},    {16, 9},    {13, 10},   {10, 11},
    {7, 12},    {4, 12},    {1, 12},    {-2, 12},   {-5, 11},   {-8, 11},   {-11, 10},  {-14, 8},
    {-17, 7},   {-20, 5},   {-23, 2},   {-25, -1},  {-27, -4},  {-28, -7},  {-28, -10}, {-28, -13},
    {-27, -16}, {-26, -19}, {-24, -22}, {-22, -25}, {-19, -27}, {-16, -29}, {-13, -31}, {-10, -32},
    {-7, -33},  {-4, -34},  {-1, -34},
}};

// The first free missile slot from slot 3 on (slots 0-2 are never used); none when the
// table is full.
std::optional<std::size_t> free_missile_slot(const world::World& world);
// The Bresenham line of a straight flight between two pixel points: a zero length steps
// along x, the error starts at half the major length (at least 1).
world::MissileLine straight_line(Point from, Point to);
// The pixel centre of a unit's footprint.
Point centre_of(const world::Unit& unit);

// The world step's pass over the missile table: flight, lingering, bursts and impacts,
// slot by slot from slot 0.
void step_missiles(world::World& world);
// A falling shard of a chain toward a pixel point; false when the table is full (then
// nothing is drawn).
bool spawn_chain_shard(world::World& world, std::uint32_t source_id, Point point,
                       std::uint8_t chain_count);
// The arrival of a missile; the caller frees the slot.
void missile_impact(world::World& world, world::Missile& missile);
// Damage around a pixel point; air 0 ground units only, 1 also air units, 2 also ignoring
// armour.
void area_damage(world::World& world, std::int32_t x, std::int32_t y, std::uint8_t damage,
                 std::uint32_t source_id, std::uint8_t air);
// A kind-23 effect at a pixel point.
void spawn_effect(world::World& world, std::int32_t x, std::int32_t y);
// The id of the unit a missile's hit is credited to: its shooter while the shooter still
// holds the missile's source key, else the last unit holding that key, else the shooter.
std::uint32_t missile_source(const world::World& world, const world::Missile& missile);

// ---- Hit reaction and death

// A hit of `damage` and its consequences; the victim may die.
void react_to_attack(world::World& world, std::size_t victim_index, std::uint8_t damage,
                     std::uint32_t attacker_id);
// The unit dies: credit, bookkeeping, passengers, and the death animation.
void kill_unit(world::World& world, std::size_t unit_index, bool with_explosion);
// The leading ids whose unit is gone or dying.
std::size_t count_stale_targets(const world::World& world, std::span<const std::uint32_t> ids);

}  // namespace kh::battle
