// Attacks: the range test, turning toward the target, the pacing of strikes and the strike
// itself with its damage formula.
#include "sim/battle.h"

#include <algorithm>
#include <cstdlib>

#include "sim/battle_internal.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/world/world.h"

namespace kh::battle {

using world::Layer;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::UnitType;
using world::World;

namespace {

constexpr std::uint8_t kImmediateHit = 29;  // missile kind of weapons that hit at once
constexpr std::uint8_t kAttackAnimation = 4;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint32_t kOverwhelmingForces = 0x80;

// New facing of a ship that turns broadside: [direction toward the target][current facing].
constexpr std::uint8_t kBroadside[8][8] = {
    {6, 2, 2, 2, 2, 6, 6, 6}, {7, 7, 3, 3, 3, 3, 7, 7}, {0, 0, 4, 4, 4, 4, 0, 0},
    {1, 1, 1, 1, 5, 5, 5, 5}, {2, 2, 2, 2, 2, 6, 6, 6}, {7, 7, 3, 3, 3, 3, 7, 7},
    {0, 0, 4, 4, 4, 4, 0, 0}, {1, 1, 1, 1, 5, 5, 5, 5},
};

bool is_archer(std::uint8_t type) {
    return type == 8 || type == 9 || type == udta::kTypeRanger || type == udta::kTypeBerserker;
}

// Gives up an attack: the path goes, the order ends and the follow-up slot is installed.
void give_up(World& world, std::size_t n) {
    world.units[n].path_points.clear();
    orders::end_order(world, n);
}

void stop_then_update(World& world, std::size_t n) { orders::stop_and_update(world, n); }

}  // namespace

// ---- Shared helpers

Point centre_of(const Unit& unit) {
    return {unit.pixel.x() + 16 * unit.width, unit.pixel.y() + 16 * unit.height};
}

std::uint8_t spread(World& world, std::uint32_t damage) {
    const std::uint32_t d = damage - damage / 2;
    const std::uint32_t dealt = d + world.rng.next() % (d + 1);
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(dealt, 255));
}

std::uint32_t armour_of(const World& world, const Unit& unit) {
    const UnitType& type = world.unit_type(unit.unit_type);
    std::uint32_t armour = type.armour;
    if (type.armour_upgradable && unit.owner < world::kPlayerSlots) {
        const world::PlayerDerived& d = world.players[unit.owner].derived;
        armour += (type.flags & udta::kFlagSea) ? 5u * d.combat_level[kNavalArmour]
                                                : 2u * d.combat_level[kLandArmour];
    }
    return armour;
}

Weapon weapon_of(const World& world, const Unit& shooter) {
    const UnitType& type = world.unit_type(shooter.unit_type);
    const world::Player& owner = world.players[shooter.owner % world::kPlayerSlots];
    const world::PlayerDerived& d = owner.derived;
    std::uint32_t basic = type.basic_damage;
    std::uint32_t piercing = type.piercing_damage;
    if (type.weapons_upgradable) {
        if (type.flags & udta::kFlagSea) {
            basic += 5u * d.combat_level[kNavalWeapons];
        } else if (type.flags & udta::kFlagExplodes) {
            basic += 15u * d.combat_level[kSiegeWeapons];
        } else if (!is_archer(shooter.unit_type)) {
            basic += 2u * d.combat_level[kLandWeapons];
        }
    }
    if (is_archer(shooter.unit_type)) piercing += d.combat_level[kArrows];
    // The first derived byte doubles as the ranger's damage flag.
    if (shooter.unit_type == udta::kTypeRanger && d.regeneration) {
        piercing += std::exchange(basic, 0);
    }
    if (shooter.effect_timer_1 != 0) {
        basic *= 2;
        piercing *= 2;
    }
    if (world.cheat_flags & kOverwhelmingForces) {
        if (owner.owner_code == world::kPerson) {
            piercing = 200;
        } else {
            basic = piercing = 0;
        }
    }
    return {basic, piercing};
}

bool visible_to(const World& world, const Unit& unit, std::uint8_t owner) {
    return !unit.dying && !unit.inside && orders::seen_by(world, unit, owner);
}

void push_unit_sound(World& world, const Unit& unit, std::uint64_t payload) {
    const std::uint8_t viewer = world.viewer();
    const bool unseen = viewer < world::kPlayableSlots && ((unit.hidden_from >> viewer) & 1) != 0;
    world.view.sound_events.push_back(
        {world::SoundEvent::Unit, unit.inside, unseen, unit.tile.x, unit.tile.y, payload});
}

void push_interface_sound(World& world, std::uint64_t payload) {
    world.view.sound_events.push_back({world::SoundEvent::Voice, false, false, 0, 0, payload});
}

// ---- Attacks

std::int32_t attack_range(const World& world, const Unit& unit) {
    std::int32_t r = world.unit_type(unit.unit_type).range;
    const world::PlayerDerived& d = world.players[unit.owner % world::kPlayerSlots].derived;
    if (unit.unit_type == udta::kTypeRanger && d.range_flag_18) r += 1;
    if (unit.unit_type == udta::kTypeBerserker) r += d.range_bonus_19;
    return std::max(r, 1);
}

std::uint32_t strike_damage(const World& world, const Unit& attacker, const Unit& target) {
    return damage_through(weapon_of(world, attacker), armour_of(world, target));
}

void fire(World& world, std::size_t shooter_index, const FireTarget& target, bool tower_shot) {
    const Unit& shooter = world.units[shooter_index];
    const UnitType& type = world.unit_type(shooter.unit_type);
    if (tower_shot && shooter.unit_type >= udta::kTypeFirstTower &&
        shooter.unit_type <= udta::kTypeLastTower) {
        push_unit_sound(world, shooter, 10 | std::uint64_t{shooter.unit_type} << 8);
    }
    const Weapon weapon = weapon_of(world, shooter);
    const std::uint32_t armour = target.unit ? armour_of(world, world.units[*target.unit]) : 0;
    if (type.missile != kImmediateHit) {
        launch(world, shooter_index, target, weapon, armour, tower_shot);
        return;
    }
    std::uint32_t damage = damage_through(weapon, armour);
    if (damage > 0) damage = spread(world, damage);
    const std::uint8_t dealt = static_cast<std::uint8_t>(std::min<std::uint32_t>(damage, 255));
    const std::uint32_t shooter_id = world.units[shooter_index].id;
    if (target.unit) {
        const Unit& victim = world.units[*target.unit];
        strike(world, true, victim.id, victim.tile.x, victim.tile.y, dealt, shooter_id);
    } else {
        strike(world, false, 0, target.aim.x >> 5, target.aim.y >> 5, dealt, shooter_id);
    }
}

void strike(World& world, bool at_unit, std::uint32_t target_id, std::int32_t x, std::int32_t y,
            std::uint8_t damage, std::uint32_t attacker_id) {
    if (!at_unit) {
        world.terrain.damage_wall(x, y, damage);
        return;
    }
    if (const std::optional<std::size_t> victim = world.unit_index(target_id)) {
        react_to_attack(world, *victim, damage, attacker_id);
    }
}

std::int32_t footprint_gap(const Unit& a, const Unit& b) {
    auto axis = [](std::int32_t a0, std::int32_t aw, std::int32_t b0, std::int32_t bw) {
        return std::max({0, b0 - (a0 + aw) + 1, a0 - (b0 + bw) + 1});
    };
    return std::max(axis(a.tile.x, a.width, b.tile.x, b.width),
                    axis(a.tile.y, a.height, b.tile.y, b.height));
}

bool in_attack_range(const World& world, const Unit& attacker, const Unit& target) {
    const std::uint32_t flags = world.unit_type(attacker.unit_type).flags;
    const bool outside_table = attacker.unit_type >= world.unit_types.size();
    const bool measured_to_approach =
        target.is_building && (world.unit_type(target.unit_type).flags & udta::kFlagShoreBuilding);
    std::int32_t d = 0;
    if (measured_to_approach && (outside_table || !(flags & (udta::kFlagAir | udta::kFlagSea)))) {
        d = chebyshev(attacker.tile, movement::approach_point(world, attacker, target));
    } else {
        d = footprint_gap(attacker, target);
    }
    return d <= attack_range(world, attacker);
}

movement::MoveGoal attack_goal(const World& world, const Unit& attacker, const Unit& target) {
    movement::MoveGoal goal;
    goal.kind = 1;
    goal.rect = {target.tile.x - 1, target.tile.y - 1, target.tile.x + target.width,
                 target.tile.y + target.height};
    goal.goal = movement::approach_point(world, attacker, target);
    goal.range = attack_range(world, attacker);
    goal.exact = true;
    return goal;
}

std::uint8_t direction_toward(std::int32_t dx, std::int32_t dy) {
    const std::int32_t ax = std::abs(dx);
    const std::int32_t ay = std::abs(dy);
    if (ay <= ax) {
        if (ay < std::max(1, ax / 2)) return dx >= 0 ? 2 : 6;
    } else if (ax < std::max(1, ay / 2)) {
        return dy < 0 ? 0 : 4;
    }
    if (dx >= 0) return dy < 0 ? 1 : 3;
    return dy < 0 ? 7 : 5;
}

std::uint8_t facing_toward(const World& world, const Unit& unit, std::int32_t x, std::int32_t y) {
    const std::uint8_t toward = direction_toward(x - unit.tile.x, y - unit.tile.y);
    const std::uint32_t flags = world.unit_type(unit.unit_type).flags;
    if ((flags & udta::kFlagSea) && !(flags & udta::kFlagSeaAttacker)) {
        return kBroadside[toward][unit.facing & 7];
    }
    return toward;
}

void face_target(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y,
                 bool for_spell) {
    Unit& unit = world.units[unit_index];
    if (!for_spell && !unit.is_building) {
        world.view.live_refs[unit.id] = {0, unit.unit_type};
        push_interface_sound(world,
                             6 | std::uint64_t{unit.unit_type} << 8 | std::uint64_t{unit.id} << 32);
        unit.attack_delay =
            unit.unit_type < world.attack_intervals.size()
                ? static_cast<std::uint16_t>(world.attack_intervals[unit.unit_type] + 1)
                : 1;
    }
    unit.facing = facing_toward(world, unit, x, y);
}

namespace {

bool may_restart_wait(const Unit& unit) {
    return !unit.is_building && unit.layer != Layer::Air && unit.anim_wait < unit.attack_delay;
}

void restart_wait(World& world, Unit& unit) {
    movement::show_animation(
        world, unit, kAttackAnimation,
        static_cast<std::uint8_t>(std::min<std::uint16_t>(unit.attack_delay, 255)));
}

}  // namespace

bool restart_attack_wait(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    if (!may_restart_wait(unit)) return false;
    restart_wait(world, unit);
    return true;
}

void attack_step(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    Unit& unit = world.units[unit_index];
    const bool casting = unit.order.is(OrderKind::Cast);
    if (!casting && restart_attack_wait(world, unit_index)) return;
    face_target(world, unit_index, x, y, casting);
    if (world.units[unit_index].anim_stage != kAttackAnimation) {
        movement::set_animation(world, unit_index, kAttackAnimation);
    }
}

bool can_hit(const World& world, const Unit& attacker, const Unit& target) {
    const UnitType& type = world.unit_type(attacker.unit_type);
    const std::uint32_t target_flags = world.unit_type(target.unit_type).flags;
    const std::uint8_t mask = type.can_target;
    if (target.layer == Layer::Air) return (mask & 4) != 0;
    if (type.flags & udta::kFlagSeaAttacker) {
        return (target_flags &
                (udta::kFlagSea | udta::kFlagOilPlatform | udta::kFlagShoreBuilding)) != 0;
    }
    const bool ashore_transport =
        (target_flags & udta::kFlagTransport) &&
        (world.terrain.flags_at(target.tile.x, target.tile.y) & terrain::kShore);
    if ((target_flags & udta::kFlagOilPlatform) || ashore_transport) return (mask & 3) != 0;
    return (mask & (target.layer == Layer::Sea ? 2 : 1)) != 0;
}

namespace {

// An AttackUnit order keeps after a target it last saw while the target is hidden or dying
// but still seen and out of reach.
bool keeps_pursuing(const World& world, const Unit& unit) {
    if (!unit.order.is(OrderKind::AttackUnit) || !unit.chasing) return false;
    const Unit* target = world.find_unit(unit.order.a);
    if (!target || !(target->dying || target->inside)) return false;
    return orders::seen_by(world, *target, unit.owner) &&
           !orders::target_in_range(world, unit, *target);
}

}  // namespace

void attack_unit_step(World& world, std::size_t unit_index, std::uint32_t target_id) {
    const Unit& unit = world.units[unit_index];
    const Unit* target = world.find_unit(target_id);
    if (!target || !visible_to(world, *target, unit.owner)) {
        if (!keeps_pursuing(world, unit)) {
            give_up(world, unit_index);
            return;
        }
        if (!target) return;
    }
    if (!can_hit(world, unit, *target)) {
        give_up(world, unit_index);
        return;
    }
    const bool attack_unit = unit.order.is(OrderKind::AttackUnit);
    if (!attack_unit || orders::target_in_range(world, unit, *target)) {
        if (orders::friendly_fire_guard(world, unit_index, target->tile.x, target->tile.y)) return;
    }
    target = world.find_unit(target_id);
    if (!target) return;
    if (in_attack_range(world, world.units[unit_index], *target)) {
        world.units[unit_index].path_points.clear();
        const std::int32_t extra = target->is_building ? 1 : 0;
        attack_step(world, unit_index, target->tile.x + extra, target->tile.y + extra);
        return;
    }
    const movement::MoveGoal goal = attack_goal(world, world.units[unit_index], *target);
    switch (movement::move_step(world, unit_index, goal, false)) {
        case movement::kMoved:
        case movement::kWaiting:
            return;
        case movement::kNoPath:
            if (world.units[unit_index].order.is(OrderKind::AttackUnit)) {
                retarget(world, unit_index);
            } else {
                stop_then_update(world, unit_index);
            }
            return;
        default: {
            Unit& u = world.units[unit_index];
            u.order = Order::stand();
            u.path_points.clear();
            movement::show_animation(world, u, kStandAnimation, 1);
        }
    }
}

void retarget(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    if (world.unit_type(unit.unit_type).flags & udta::kFlagMobile)
        forget_dead_attacker(world, unit);
    const std::optional<std::uint32_t> found =
        orders::find_target_in_range(world, unit_index, std::nullopt, true);
    const Unit* target = found ? world.find_unit(*found) : nullptr;
    if (!target) {
        stop_then_update(world, unit_index);
        return;
    }
    const bool in_range = in_attack_range(world, world.units[unit_index], *target);
    orders::give_order(world, unit_index, Order::of_unit(OrderKind::AttackUnit, *found));
    Unit& u = world.units[unit_index];
    if (u.next_order) {
        const Order next = *std::exchange(u.next_order, std::nullopt);
        if (in_range) {
            orders::set_order(world, unit_index, next);
        } else {
            orders::continue_with(world, unit_index, next);
        }
    }
    world.units[unit_index].chasing = true;
    ++world.attack_restarts;
    if (!in_range) return;
    movement::show_animation(world, world.units[unit_index], kAttackAnimation, 1);
    if (world.combat_reentry) return;
    world.combat_reentry = true;
    orders::update_order(world, unit_index);
    world.combat_reentry = false;
}

void attack_wall_step(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    movement::MoveGoal goal;
    goal.goal = {x, y};
    goal.range = attack_range(world, world.units[unit_index]);
    goal.exact = true;
    switch (movement::move_step(world, unit_index, goal, false)) {
        case movement::kArrived: {
            if (restart_attack_wait(world, unit_index)) return;
            const Unit& unit = world.units[unit_index];
            const bool wall = (world.terrain.flags_at(x, y) & terrain::kWallBits) != 0 &&
                              world.terrain.on_map(x, y);
            if (!wall || chebyshev(unit.tile, {x, y}) > attack_range(world, unit)) {
                give_up(world, unit_index);
                return;
            }
            face_target(world, unit_index, x, y, false);
            if (world.units[unit_index].anim_stage != kAttackAnimation) {
                movement::set_animation(world, unit_index, kAttackAnimation);
            }
            return;
        }
        case movement::kNoPath:
            stop_then_update(world, unit_index);
            return;
        default:
            return;
    }
}

void approach_unit_step(World& world, std::size_t unit_index, std::uint32_t unit_id) {
    const Unit* target = world.find_unit(unit_id);
    if (!target) return;
    const Unit& unit = world.units[unit_index];
    movement::MoveGoal goal = attack_goal(world, unit, *target);
    goal.range = 0;
    goal.exact = false;
    if (unit.order.is(OrderKind::AttackMove) || unit.order.is(OrderKind::AttackFollow)) {
        const std::int32_t tolerance = unit.layer == Layer::Ground ? 0 : 1;
        if (chebyshev(unit.tile, goal.goal) <= tolerance) {
            world.units[unit_index].linked_unit.reset();
            orders::end_order(world, unit_index);
            return;
        }
    }
    if (movement::move_step(world, unit_index, goal, false) == movement::kNoPath) {
        stop_then_update(world, unit_index);
    }
}

void forget_dead_attacker(const World& world, Unit& unit) {
    if (!unit.linked_unit) return;
    const Unit* attacker = world.find_unit(*unit.linked_unit);
    if (!attacker || attacker->dying) unit.linked_unit.reset();
}

}  // namespace kh::battle
