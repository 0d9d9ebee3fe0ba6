// What the combat sources share among themselves: the damage formula's parts, the small
// event helpers and the missile launch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/point.h"
#include "sim/battle.h"
#include "sim/world/queries.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::battle {

// Indexes of a player's derived combat levels.
inline constexpr std::size_t kLandWeapons = 0;
inline constexpr std::size_t kArrows = 1;
inline constexpr std::size_t kLandArmour = 2;
inline constexpr std::size_t kNavalWeapons = 3;
inline constexpr std::size_t kNavalArmour = 4;
inline constexpr std::size_t kSiegeWeapons = 5;

// A shooter's damage after upgrades, doubling and the overwhelming-forces cheat.
struct Weapon {
    std::uint32_t basic = 0;
    std::uint32_t piercing = 0;
};
Weapon weapon_of(const world::World& world, const world::Unit& shooter);
// The weapon's basic damage above the armour plus its piercing damage.
constexpr std::uint32_t damage_through(const Weapon& weapon, std::uint32_t armour) {
    return (weapon.basic > armour ? weapon.basic - armour : 0) + weapon.piercing;
}
// A unit's armour with its owner's armour upgrades.
std::uint32_t armour_of(const world::World& world, const world::Unit& unit);
// The random spread of a damage above 0: d..2d with d = damage − damage / 2, capped at 255.
// One draw.
std::uint8_t spread(world::World& world, std::uint32_t damage);

using world::chebyshev;
// Not dying, not inside and seen by the owner.
bool visible_to(const world::World& world, const world::Unit& unit, std::uint8_t owner);
// Forgets a remembered attacker that is gone or dying.
void forget_dead_attacker(const world::World& world, world::Unit& unit);

// A kind-0 sound event at the unit, and a kind-2 interface sound event.
void push_unit_sound(world::World& world, const world::Unit& unit, std::uint64_t payload);
void push_interface_sound(world::World& world, std::uint64_t payload);

// An effect of the graphic at a pixel point in the first free slot; none when the table is
// full.
void place_effect(world::World& world, std::uint8_t graphic, std::int32_t x, std::int32_t y);

// The ranged strike: a missile toward the target.
void launch(world::World& world, std::size_t shooter_index, const FireTarget& target,
            const Weapon& weapon, std::uint32_t armour, bool no_scatter);

}  // namespace kh::battle
