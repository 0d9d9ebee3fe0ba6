// Combat: strikes, attack pacing, missiles and area damage, the reaction to a hit and death.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/point.h"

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

// One strike: melee hits at once, a ranged weapon launches a missile. Stand-in: nothing.
void fire(world::World& world, std::size_t shooter_index, const FireTarget& target,
          bool tower_shot);
// Delivers damage at once, to the unit with that id or to the wall tile (x, y). Stand-in:
// nothing.
void strike(world::World& world, bool at_unit, std::uint32_t target_id, std::int32_t x,
            std::int32_t y, std::uint8_t damage, std::uint32_t attacker_id);
// Stand-in: false.
bool in_attack_range(const world::World& world, const world::Unit& attacker,
                     const world::Unit& target);
// Turns the unit toward the tile; arms its weapon unless casting. Stand-in: nothing.
void face_target(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y,
                 bool for_spell);
// Stand-in: false.
bool restart_attack_wait(world::World& world, std::size_t unit_index);
// Attack pacing at a fixed aim tile. Stand-in: nothing.
void attack_step(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y);
// One tick of an order that attacks a unit. Stand-in: nothing.
void attack_unit_step(world::World& world, std::size_t unit_index, std::uint32_t target_id);
// Looks for a new target in range and attacks it. Stand-in: nothing.
void retarget(world::World& world, std::size_t unit_index);
// One tick of an order that attacks a wall tile. Stand-in: nothing.
void attack_wall_step(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y);
// One tick of walking up to a unit. Stand-in: nothing.
void approach_unit_step(world::World& world, std::size_t unit_index, std::uint32_t unit_id);

// ---- Missiles and area damage

// The arrival of a missile; the caller frees the slot. Stand-in: nothing.
void missile_impact(world::World& world, world::Missile& missile);
// Damage around a pixel point; air 0 ground units only, 1 also air units, 2 also ignoring
// armour. Stand-in: nothing.
void area_damage(world::World& world, std::int32_t x, std::int32_t y, std::uint8_t damage,
                 std::uint32_t source_id, std::uint8_t air);
// A kind-23 effect at a pixel point. Stand-in: nothing.
void spawn_effect(world::World& world, std::int32_t x, std::int32_t y);
// The id of the unit a missile's hit is credited to. Stand-in: its shooter, or 0.
std::uint32_t missile_source(const world::World& world, const world::Missile& missile);

// ---- Hit reaction and death

// A hit of `damage` and its consequences; the victim may die. Stand-in: nothing.
void react_to_attack(world::World& world, std::size_t victim_index, std::uint8_t damage,
                     std::uint32_t attacker_id);
// The unit dies. Stand-in: marks it dying.
void kill_unit(world::World& world, std::size_t unit_index, bool with_explosion);
// The leading ids whose unit is gone or dying.
std::size_t count_stale_targets(const world::World& world, std::span<const std::uint32_t> ids);

// The missile pass of the tick. Stand-in: nothing until the missile rules exist.
void step_missiles(world::World& world);

}  // namespace kh::battle
