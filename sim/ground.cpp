/*
 * Turns orders aimed at a map tile into movement and strikes: shelling a tile, or walking up to
 * something and exploding. Two builders choose the order variant from the terrain areas, the
 * distance and the target. Three step functions then each run one tick, calling
 * movement::move_step until the unit is close enough, after which they strike, switch to another
 * order or set off the blast. They return the move result when the tick was spent on a move that
 * goes on or fails, and otherwise mostly 0. Units are passed as indices, but the blast holds on to
 * ids because its own hits may change what an index refers to.
 */
#include "sim/ground.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "sim/battle.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/sound.h"
#include "sim/world/world.h"

namespace kh::ground {

using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

constexpr std::uint8_t kBlastDamage = 200;
constexpr std::uint8_t kBlastSound = 14;
constexpr std::uint16_t kOffMapArea = 0x4000;

// Counts a diagonal step as one, so (2, 3) to (5, 8) is max(3, 5) = 5.
std::int32_t distance(Point a, Point b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool is_obstacle_area(std::uint16_t area) {
    return area == terrain::kWallArea || area == terrain::kReservedTree ||
           area == terrain::kRockArea || area == terrain::kTreeArea;
}

// Passes the move result through unchanged, so callers can return it directly; kNoPath is the one
// result that also ends the order here.
std::uint8_t stop_on_no_path(World& world, std::size_t n, std::uint8_t result) {
    if (result == movement::kNoPath) orders::stop_and_update(world, n);
    return result;
}

void effect_at(World& world, const Unit& unit) {
    // Half of a 32-pixel tile per tile of size gives the middle of the footprint, raised by 8
    // pixels: a 2x2 unit at pixel (320, 320) gets its effect at (352, 344).
    battle::spawn_effect(world, unit.pixel.x() + 16 * unit.width,
                         unit.pixel.y() + 16 * unit.height - 8);
}

// The blast of a demolisher at its tile: terrain, then each neighbouring unit once, then the
// demolisher itself.
void blast(World& world, std::size_t n) {
    const Unit& demolisher = world.units[n];
    // The id and tile are copied first because the steps below alter units, and both are still
    // needed after the last neighbour has been hit.
    const std::uint32_t id = demolisher.id;
    const Point at = demolisher.tile;
    world.terrain.demolish_around(at.x, at.y,
                                  world.terrain.area_at(at.x, at.y).value_or(kOffMapArea));
    constexpr std::array<Point, 8> kNeighbours{
        {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}}};
    // A unit larger than one tile can fill several neighbouring cells, so ids already handled are
    // kept here. With eight cells to visit, at most eight ids are stored.
    std::array<std::uint32_t, 8> hit{};
    std::size_t hits = 0;
    for (const Point d : kNeighbours) {
        const std::int32_t x = at.x + d.x;
        const std::int32_t y = at.y + d.y;
        if (!world.terrain.on_map(x, y)) continue;
        const std::size_t cell = world.terrain.index(x, y);
        const std::optional<std::uint32_t> v = world.ground_occupants[cell];
        if (!v || std::find(hit.begin(), hit.begin() + hits, *v) != hit.begin() + hits) continue;
        hit[hits++] = *v;
        const std::optional<std::size_t> victim = world.unit_index(*v);
        if (!victim) continue;
        effect_at(world, world.units[*victim]);
        battle::react_to_attack(world, *victim, kBlastDamage, id);
        // The victim takes the damage a second time, up to 400 in total, but only if this cell is
        // still occupied and the id still resolves. The index is looked up afresh because the
        // first hit may have removed the unit.
        if (!world.ground_occupants[cell]) continue;
        if (const std::optional<std::size_t> again = world.unit_index(*v)) {
            battle::react_to_attack(world, *again, kBlastDamage, id);
        }
    }
    // The demolisher may already be dying from the reactions above, in which case it is not killed
    // again.
    if (const std::optional<std::size_t> self = world.unit_index(id);
        self && !world.units[*self].dying) {
        battle::kill_unit(world, *self, true);
    }
    sound::emit_at(world, at.x * 32, at.y * 32, kBlastSound);
}

}  // namespace

Order attack_ground_order(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y) {
    const Unit& unit = world.units[unit_index];
    const terrain::Terrain& t = world.terrain;
    // Both tiles are checked against the map first, since two off-map tiles would otherwise
    // compare as equal empty areas.
    const bool same_area = t.on_map(x, y) && t.on_map(unit.tile.x, unit.tile.y) &&
                           t.area_at(x, y) == t.area_at(unit.tile.x, unit.tile.y);
    if (!same_area && distance(unit.tile, {x, y}) > battle::attack_range(world, unit)) {
        return Order::attack_ground_approach({x, y}, {x, y});
    }
    return Order::of_tile(OrderKind::AttackGround, {x, y});
}

Order demolish_order(World& world, std::size_t unit_index, std::optional<std::uint32_t> target,
                     std::int32_t x, std::int32_t y) {
    // A target that is the unit itself or can't be found is dropped, and the tile alone then
    // decides the order.
    if (target && *target != world.units[unit_index].id && world.find_unit(*target)) {
        return Order::demolish(target, {x, y});
    }
    const terrain::Terrain& t = world.terrain;
    // The map check must come first: area_at has no value off the map and is dereferenced right
    // after.
    if (t.on_map(x, y) &&
        (is_obstacle_area(*t.area_at(x, y)) || (t.flags_at(x, y) & terrain::kWallBits))) {
        return Order::demolish(std::nullopt, {x, y});
    }
    return Order::of_tile(OrderKind::DemolishAt, {x, y});
}

std::uint8_t ground_order_step(World& world, std::size_t unit_index, std::int32_t x,
                               std::int32_t y) {
    Unit& unit = world.units[unit_index];
    const std::int32_t r = battle::attack_range(world, unit);
    if (distance(unit.tile, {x, y}) > r) {
        movement::MoveGoal goal;
        goal.goal = {x, y};
        goal.range = r;
        goal.exact = true;
        const std::uint8_t result = movement::move_step(world, unit_index, goal, false);
        // These two results keep the order alive for the next tick. Any other ends it, even an
        // arrival, because the tile was still out of range when the tick began.
        if (result == movement::kMoved || result == movement::kWaiting) return result;
        if (result == movement::kArrived) {
            orders::stop(world, unit_index);
        } else {
            orders::stop_and_update(world, unit_index);
        }
        return result;
    }
    // In range, leftover path points are dropped so that the unit stands still while it turns and
    // fires.
    unit.path_points.clear();
    unit.facing = battle::facing_toward(world, unit, x, y);
    battle::attack_step(world, unit_index, x, y);
    return 0;
}

std::uint8_t ground_order_move(World& world, std::size_t unit_index, std::int32_t a, std::int32_t b,
                               std::int32_t x, std::int32_t y) {
    const Unit& unit = world.units[unit_index];
    // The range comes from the unit type and is raised to at least 1, so a type with range 0 still
    // stops beside the target instead of having to stand on it.
    const std::int32_t r2 = std::max<std::int32_t>(world.unit_type(unit.unit_type).range, 1);
    if (distance(unit.tile, {a, b}) > r2) {
        movement::MoveGoal goal;
        goal.goal = {x, y};
        goal.range = 2;
        const std::uint8_t result = movement::move_step(world, unit_index, goal, false);
        // Arrival falls through to the attack order even if (a, b) is still too far;
        // ground_order_step then closes the remaining gap.
        if (result != movement::kArrived) return stop_on_no_path(world, unit_index, result);
    }
    world.units[unit_index].path_points.clear();
    orders::give_order(world, unit_index, Order::of_tile(OrderKind::AttackGround, {a, b}));
    orders::install_follow_up(world, unit_index);
    return 0;
}

std::uint8_t ground_order_update(World& world, std::size_t unit_index, const Order& order) {
    if (orders::auto_acquire(world, unit_index)) return 0;
    movement::MoveGoal goal;
    if (order.is(OrderKind::DemolishAt)) {
        goal.goal = order.point_ab();
    } else if (const std::optional<std::uint32_t> target_id = order.unit_ab()) {
        const Unit* target = world.find_unit(*target_id);
        if (!target) return 0;
        goal = battle::attack_goal(world, world.units[unit_index], *target);
        goal.exact = false;
    } else {
        goal.goal = order.point_xy();
    }
    // This replaces whatever range attack_goal chose. DemolishAt has to reach the very tile, while
    // the other forms explode from next to a target that can't be stood on.
    goal.range = order.is(OrderKind::DemolishAt) ? 0 : 1;
    const std::uint8_t result = movement::move_step(world, unit_index, goal, false);
    if (result != movement::kArrived) return stop_on_no_path(world, unit_index, result);
    blast(world, unit_index);
    return 0;
}

}  // namespace kh::ground
