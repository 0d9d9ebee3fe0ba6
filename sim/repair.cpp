/*
 * One repair step either walks the worker closer, ends its order, or does work on the target.
 * repair_step makes the checks in a fixed order and calls mend only when all have passed; mend
 * relies on this for its payment. The payment counter is kept on the target, so all its repairers
 * share it.
 */
#include "sim/repair.h"

#include <algorithm>
#include <cstdlib>

#include "sim/build.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::repair {

using world::chebyshev;

namespace {

using world::Unit;
using world::World;

constexpr std::uint16_t kHitPointsPerStep = 4;
constexpr std::int16_t kStepsPerPayment = 2;
constexpr std::uint8_t kWalkAnimation = 3;
constexpr std::uint8_t kWorkAnimation = 4;

// The resource the owner lacks for another step (lumber first): 1 gold, 2 lumber, 0 none.
std::uint8_t lacking(const world::Player& p) {
    // Both resources must be above zero on every step, also on one that takes no payment. This is
    // what keeps the decrements in mend from wrapping below zero.
    if (p.lumber == 0) return 2;
    if (p.gold == 0) return 1;
    return 0;
}

// One step of work on the target: hit points, the shared counter and its payment.
void mend(World& world, std::size_t i, Unit& target) {
    const std::uint16_t most = world.unit_type(target.unit_type).hit_points;
    // Added in 32 bits, then capped: 1198 of 1200 becomes 1200, not 1202.
    target.hit_points = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(std::uint32_t{target.hit_points} + kHitPointsPerStep, most));
    target.build_progress = static_cast<std::int16_t>(target.build_progress + 1);
    Unit& repairer = world.units[i];
    if (target.build_progress >= kStepsPerPayment) {
        // Subtracting instead of clearing keeps the surplus. A counter left at 5 goes to 6 and
        // then 4, so it pays on each step until it falls below two.
        target.build_progress = static_cast<std::int16_t>(target.build_progress - kStepsPerPayment);
        world::Player& p = world.players[repairer.owner];
        --p.gold;
        --p.lumber;
    }
    repairer.path_points.clear();
    const Point aim =
        target.is_building ? Point{target.tile.x + 1, target.tile.y + 1} : target.tile;
    repairer.facing = build::facing_toward(repairer.tile.x, repairer.tile.y, aim.x, aim.y);
    if (repairer.anim_stage != kWorkAnimation) movement::set_animation(world, i, kWorkAnimation);
}

}  // namespace

void repair_step(World& world, std::size_t unit_index, std::uint32_t target_id) {
    const std::size_t i = unit_index;
    const Unit* t = world.find_unit(target_id);
    if (!t || t->dying || t->inside) return orders::end_order(world, i);
    const Point p = movement::approach_point(world, world.units[i], *t);
    if (chebyshev(world.units[i].tile, p) >= 2) {
        // The box is the target's area grown by one tile on each side: a 2 by 2 target at (10, 10)
        // gives (9, 9) to (12, 12).
        const world::TileBox around{t->tile.x - 1, t->tile.y - 1, t->tile.x + t->width,
                                    t->tile.y + t->height};
        movement::move_or_stop(world, i, {1, around, p, 1, false});
        return;
    }
    if (world.units[i].anim_stage == kWalkAnimation)
        movement::set_animation(world, i, world::Order::animation(world.units[i].order.tag));
    // A true result ends the step with no repair and no payment.
    if (orders::auto_acquire(world, i)) return;
    // Looked up afresh, since the calls above can change the world.
    Unit* target = world.find_unit(target_id);
    // Tested before the purse, so a mended target ends the order without a RepairStopped event.
    if (!target || target->hit_points >= world.unit_type(target->unit_type).hit_points)
        return orders::end_order(world, i);
    const std::uint8_t owner = world.units[i].owner;
    if (const std::uint8_t lack = lacking(world.players[owner])) {
        world.game_events.push_back({world::GameEvent::RepairStopped, owner, lack, 0, 0});
        return orders::end_order(world, i);
    }
    mend(world, i, *target);
}

}  // namespace kh::repair
