/*
 * Runs the gathering cycle of workers and tankers: go to a source, take a load, carry it to a
 * depot, come out and start again. harvest_step walks to a mine, platform or tree; trees are
 * chopped in place, while the others are entered through enter_step, which ends in go_inside.
 * leave_building puts the unit back on the map and picks its next order, return_step takes it to a
 * depot, and go_inside delivers there. The loop is held together by task_link, which remembers the
 * source or tree across the trip, and by carrying, which tells the outward leg from the return.
 * Orders change under the functions' hands, so they look units up again after calls that may do
 * so.
 */
#include "sim/harvest.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "formats/script.h"
#include "formats/udta.h"
#include "sim/ai/worker_ai.h"
#include "sim/battle.h"
#include "sim/build.h"
#include "sim/cheats.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/path.h"
#include "sim/placement.h"
#include "sim/sound.h"
#include "sim/terrain.h"
#include "sim/vision.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::harvest {

using world::chebyshev;

using world::LoadKind;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// harvest_step adds one per tick up to this count and fells the tree on the tick after, so a tree
// takes 51 ticks at the reserved stage.
constexpr std::uint8_t kChopsPerTree = 50;
constexpr std::int32_t kTreeSearchRings = 6;
constexpr std::int32_t kExitRings = 12;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint8_t kWalkAnimation = 3;
constexpr std::uint8_t kWorkAnimation = 4;
constexpr std::uint8_t kTicksInside = 150;
constexpr std::uint8_t kTicksAfterLeaving = 25;
// Stored in a source's progress_flag while at least one unit is inside; leave_building sets it
// back to 0 when the last one goes.
constexpr std::uint8_t kGoldMineBusy = 1;
constexpr std::uint8_t kOtherBusy = 2;
// Owner codes from here on have no name and are treated as a person's.
constexpr std::uint8_t kFirstUnnamedCode = 8;
constexpr std::uint32_t kStockLimit = 0x7fffffff;  // stocks are signed 32-bit in the game
// The flag bits of a hall, masked from a building's flag word: a hall is a gold depot that
// is neither a mine nor a platform.
constexpr std::uint32_t kHallTest = udta::kFlagGoldMine | udta::kFlagHall | udta::kFlagOilPlatform;

// The unit fields the harvesting rules keep under their general names.
std::uint8_t& chop_counter(Unit& worker) { return worker.rule_byte_1; }
// The count is a byte: go_inside stops it at 255 and leave_building doesn't take it below 0, so it
// can't wrap.
std::uint8_t& occupants(Unit& source) { return source.rule_byte_2; }

std::uint32_t flags_of(const World& world, const Unit& unit) {
    return world.unit_type(unit.unit_type).flags;
}

bool has(std::uint32_t flags, std::uint32_t bits) { return (flags & bits) != 0; }

bool is_harvester(const World& world, const Unit& unit) {
    return has(flags_of(world, unit), udta::kFlagWorker | udta::kFlagTanker);
}

bool is_tanker(const World& world, const Unit& unit) {
    return has(flags_of(world, unit), udta::kFlagTanker);
}

// The footprint of a unit widened by one tile on every side.
world::TileBox ring_around(const Unit& unit) {
    // Both corners belong to the box: a 3x3 building at (10, 10) gives (9, 9) to (13, 13).
    return {unit.tile.x - 1, unit.tile.y - 1, unit.tile.x + unit.width, unit.tile.y + unit.height};
}

// A walk into the ring around a unit, aiming at the side of its footprint facing the mover.
movement::MoveGoal goal_beside(const Unit& mover, const Unit& target) {
    return {1, ring_around(target), movement::footprint_point(mover.tile.x, mover.tile.y, target),
            1, false};
}

movement::MoveGoal goal_next_to(Point tile) { return {0, {}, tile, 1, false}; }

// A walking unit that stops takes up its order's animation again.
void stop_walking(World& world, std::size_t i) {
    const Unit& unit = world.units[i];
    if (unit.anim_stage == kWalkAnimation)
        movement::set_animation(world, i, Order::animation(unit.order.tag));
}

// The harvester gives up its order, unless it finds an enemy to attack instead.
void give_up(World& world, std::size_t i, bool clear_path) {
    // The walk animation has to end first, while the unit still holds the order whose animation it
    // takes up. If an enemy is acquired the order has been replaced, so nothing more may be ended
    // here.
    stop_walking(world, i);
    if (orders::auto_acquire(world, i)) return;
    if (clear_path) movement::clear_path(world, i);
    orders::end_order(world, i);
}

// The unit exists, is not dying or inside anything, and the owner sees it.
const Unit* visible_unit(const World& world, std::uint32_t id, std::uint8_t owner) {
    const auto seen = vision::visible_target(world, id, owner);
    return seen ? world.find_unit(*seen) : nullptr;
}

void forget_unseen_attacker(const World& world, Unit& unit) {
    // A link to a unit the owner can't see any more is dropped, so later rules don't act on it.
    if (unit.linked_unit && !visible_unit(world, *unit.linked_unit, unit.owner))
        unit.linked_unit.reset();
}

// ---- Depots

// The depot's ring touches the region: a tanker can reach it from there.
bool ring_in_area(const World& world, const Unit& depot, std::uint16_t area) {
    const world::TileBox r = ring_around(depot);
    // One touching tile is enough, so the rows of the ring are tested from the top until one of
    // them meets the area.
    for (std::int32_t y = r.y0; y <= r.y1; ++y)
        if (terrain::edge_in_area(world.terrain, r.x0, r.y0, r.x1, r.y1, area, y)) return true;
    return false;
}

bool takes_goods(const World& world, const Unit& unit, const Unit& depot, std::uint16_t area) {
    const std::uint32_t flags = flags_of(world, depot);
    // Tankers are matched by the ring because an oil depot's own tile need not lie in the water
    // they sail on. Workers compare the area of the depot's own tile, and gold is accepted only
    // where the hall flag is set, lumber also at a lumber depot.
    if (is_tanker(world, unit))
        return has(flags, udta::kFlagOilDepot) && ring_in_area(world, depot, area);
    if (world.terrain.area_at(depot.tile.x, depot.tile.y) != area) return false;
    return has(flags, udta::kFlagHall) ||
           (unit.load_kind == LoadKind::Lumber && has(flags, udta::kFlagLumberDepot));
}

// The owner's complete buildings in the order of its unit list.
template <class Visit>
void for_each_building(const World& world, std::uint8_t owner, Visit&& visit) {
    if (owner >= world.owner_lists.rings.size()) return;
    // The list is collected before the first visit, so the walk doesn't depend on the owner's
    // lists during the callbacks.
    for (const std::size_t k : world::collect_unit_refs(world, world.owner_lists.slices(owner))) {
        const Unit& b = world.units[k];
        if (b.is_building && !b.dying && !b.construction) visit(b);
    }
}

// The amount one delivered load is worth, by the best complete building of the owner.
std::uint32_t delivered_amount(const World& world, std::uint8_t owner, std::size_t goods) {
    std::uint32_t amount = 100;
    for_each_building(world, owner, [&](const Unit& b) {
        if (b.hit_points == 0) return;
        const std::uint8_t t = b.unit_type & 0xfe;  // either race
        // Taking the maximum makes the result independent of list order: a castle and a keep give
        // 120 whichever is seen first. For lumber and oil there is one better value, so plain
        // assignment is enough.
        if (goods == 0 && t == udta::kTypeCastle) amount = std::max<std::uint32_t>(amount, 120);
        if (goods == 0 && t == udta::kTypeKeep) amount = std::max<std::uint32_t>(amount, 110);
        if (goods == 1 && t == udta::kTypeHumanLumberMill) amount = 125;
        if (goods == 2 && t == udta::kTypeHumanRefinery) amount = 125;
    });
    return amount;
}

// Deliveries saturate instead of wrapping a stock negative.
std::uint32_t add_stock(std::uint32_t stock, std::uint32_t amount) {
    if (stock >= kStockLimit) return stock;
    // The sum is made in 64 bits before it is capped: a stock 50 below the limit plus 100 ends
    // exactly at the limit.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{stock} + amount, kStockLimit));
}

// ---- Inside a building

// The unit has stepped into the building: it disappears, and delivers or takes a load.
void go_inside(World& world, std::size_t i, std::size_t b) {
    Unit& unit = world.units[i];
    Unit& building = world.units[b];
    const bool tanker = is_tanker(world, unit);
    const std::uint32_t flags = flags_of(world, building);
    // The owner indexes the players, so the slot is checked before the code is read. Only owners
    // counted as persons get the reveal, centred one step from the building's tile in the
    // direction the unit faces.
    if (unit.owner < world::kPlayableSlots) {
        const std::uint8_t code = world.players[unit.owner].owner_code;
        if (code == world::kPerson || code >= kFirstUnnamedCode) {
            const Point ahead = path::advance(building.tile, unit.facing, 1);
            vision::reveal_around(world, unit.owner, ahead.x, ahead.y, 3);
        }
    }
    unit.inside = true;
    world.units.set_tile(unit, building.tile);
    world.units.set_pixel(unit, {32 * building.tile.x, 32 * building.tile.y});
    // A unit inside keeps no link to an attacker; leave_building checks the link again when it
    // comes out.
    unit.linked_unit.reset();
    const bool depot = tanker ? !has(flags, udta::kFlagOilPlatform)
                              : has(flags, udta::kFlagHall | udta::kFlagLumberDepot);
    // A tanker unloads at anything that isn't a platform. A worker's lumber is taken at either
    // kind of depot, but its gold only at a hall.
    const bool delivers = tanker || unit.load_kind == LoadKind::Lumber ||
                          (unit.load_kind == LoadKind::Goods && has(flags, udta::kFlagHall));
    // came_out is set here and read once by leave_building, which then searches around a 4x4 box
    // instead of 3x3.
    if (!tanker && (flags & kHallTest) == udta::kFlagHall) unit.came_out = true;  // the exit size
    unit.order = Order::of_optional_unit(OrderKind::InsideBuilding, building.id);
    movement::show_animation(world, unit, kStandAnimation, kTicksInside);
    if (depot) {
        if (delivers) {
            deliver_load(world, i, unit.owner, tanker);
        } else {
            unit.carrying = false;  // the wrong depot: the load is lost
        }
        return;
    }
    if (!has(flags, udta::kFlagGoldMine | udta::kFlagOilPlatform)) return;
    occupants(building) = static_cast<std::uint8_t>(std::min(occupants(building) + 1, 255));
    // Set by the first unit in and left alone for those that follow.
    if (building.progress_flag == 0)
        building.progress_flag =
            building.unit_type == udta::kTypeGoldMine ? kGoldMineBusy : kOtherBusy;
    // The load is taken before the check for an empty source, so the last load is still handed
    // out: amount 1 becomes 0, the worker carries it, and the source is then removed.
    if (building.amount > 0) {
        --building.amount;
        unit.carrying = true;
    }
    if (building.amount > 0) {
        // This link brings the unit back after its delivery. It is not set for an exhausted
        // source, so the unit has nothing to return to.
        unit.task_link = building.id;
        return;
    }
    unit.task_link.reset();
    build::remove_building(world, b, false);  // the mine ran dry
}

// The order a worker takes up when it comes out, before its target is checked.
std::optional<Order> next_after_leaving(World& world, std::size_t i) {
    // An order from the worker AI takes precedence over both the load and the memory.
    if (auto order = worker_ai::run(world, i)) return order;
    Unit& unit = world.units[i];
    // With a load the memory is left in place, because it is needed after the delivery, when the
    // unit comes out of the depot empty.
    if (unit.carrying) {
        const auto depot = nearest_depot(world, unit);
        if (!depot) return std::nullopt;
        return Order::of_optional_unit(OrderKind::ReturnGoods, depot);
    }
    // The memory is used up here. Harvesting sets it anew, at a tree in reserve_tree and at a
    // building in go_inside.
    const std::optional<world::TaskLink> memory = std::exchange(unit.task_link, std::nullopt);
    if (!memory) return std::nullopt;
    if (const auto* tile = std::get_if<Point>(&*memory))
        return harvest_order(world, i, std::nullopt, tile->x, tile->y);
    const std::uint32_t source = std::get<std::uint32_t>(*memory);
    if (const Unit* s = world.find_unit(source))
        return harvest_order(world, i, source, s->tile.x, s->tile.y);
    // The remembered source is gone, so the current order is finished and whatever it leaves as
    // the next order is taken over.
    orders::finish_order(world, i);
    return std::exchange(world.units[i].next_order, std::nullopt);
}

// The unit whose tile the order heads for: a repair's target, a harvest's source, a depot.
const Unit* heading_unit(const World& world, const Order& o) {
    if (o.is(OrderKind::Repair)) return world.find_unit(o.a);
    // A harvest aimed at a tree names no unit and yields null, which sends the callers on to the
    // order's tile.
    if (o.is(OrderKind::Harvest) || o.is(OrderKind::ReturnGoods)) {
        const auto id = o.unit_ab();
        return id ? world.find_unit(*id) : nullptr;
    }
    return nullptr;
}

// Where the unit would like to come out, for its next order.
std::optional<Point> exit_point(const World& world, std::size_t i, const Order& o) {
    if (const Unit* target = heading_unit(world, o)) {
        // A repairer aims straight at its target's tile, while harvesters and carriers aim at a
        // tile from which the target can be approached.
        if (o.is(OrderKind::Repair)) return target->tile;
        return orders::approach_tile(world, i, target->tile.x, target->tile.y);
    }
    if (o.is(OrderKind::Harvest) && !o.unit_ab()) return o.point_xy();
    if (o.is(OrderKind::Build)) return o.tag == 1 ? o.point_ab() : o.point_xy();
    return std::nullopt;
}

// The point the unit faces when it has come out.
Point exit_facing_point(const World& world, std::size_t i, const std::optional<Order>& o,
                        Point start) {
    if (!o) return start;
    if (const Unit* target = heading_unit(world, *o)) {
        // One tile in from the top left corner lies inside a building, so the unit faces its body
        // and not its edge.
        const std::int32_t d = target->is_building ? 1 : 0;
        return {target->tile.x + d, target->tile.y + d};
    }
    if (o->is(OrderKind::Build) && o->tag == 0)
        return build::goal_tile(world, i, o->flag, o->x, o->y);
    return start;
}

}  // namespace

// ---- Gathering

std::optional<Order> harvest_order(World& world, std::size_t worker_index,
                                   std::optional<std::uint32_t> source, std::int32_t x,
                                   std::int32_t y) {
    Unit& worker = world.units[worker_index];
    const std::uint32_t flags = flags_of(world, worker);
    if (!has(flags, udta::kFlagWorker | udta::kFlagTanker)) return std::nullopt;
    // A click on a tile counts as a click on the unit standing there, which is how ordering a
    // worker onto a mine by position finds the mine.
    if (!source && world.terrain.on_map(x, y))
        source = world.ground_occupants[world.terrain.index(x, y)];
    const Unit* s = source ? world.find_unit(*source) : nullptr;
    if (s && s->dying) s = nullptr;
    const std::uint32_t source_flags = s ? flags_of(world, *s) : 0;
    // The call changes the worker as well as returning an order: chopping progress is lost and a
    // worker's load_kind is set. Call it only when the order is going to be used.
    chop_counter(worker) = 0;
    if (has(flags, udta::kFlagWorker)) {
        if (has(source_flags, udta::kFlagGoldMine) && !worker.carrying) {
            worker.load_kind = LoadKind::Goods;
            return Order::harvest(s->id, {x, y}, false);
        }
        worker.load_kind = LoadKind::Lumber;
    } else if (has(source_flags, udta::kFlagOilPlatform) && s->owner == worker.owner &&
               !worker.carrying) {
        return Order::harvest(s->id, {x, y}, false);
    }
    return Order::harvest(std::nullopt, orders::approach_tile(world, worker_index, x, y), false);
}

void harvest_step(World& world, std::size_t worker_index, std::optional<std::uint32_t> source,
                  std::int32_t x, std::int32_t y, bool tree_reserved) {
    const std::size_t i = worker_index;
    if (source) {
        const Unit* s = world.find_unit(*source);
        // The source is checked on every tick, since it can die or disappear while the unit is on
        // its way.
        if (!s || s->dying || s->inside) return give_up(world, i, false);
        const std::uint8_t r =
            movement::move_step(world, i, goal_beside(world.units[i], *s), false);
        if (r == movement::kNoPath) return path_blocked(world, i);
        if (r != movement::kArrived) return;
        stop_walking(world, i);
        if (orders::auto_acquire(world, i)) return;
        // An unfinished building can't be entered, so arriving at one ends the order.
        if (world.find_unit(*source)->construction) return orders::end_order(world, i);
        return orders::continue_with(world, i, Order::enter_building(*source, false));
    }
    Unit& worker = world.units[i];
    if (is_tanker(world, worker)) {
        // Without a source a tanker has nothing to gather: it sails next to the tile and gives up
        // there.
        const std::uint8_t r = movement::move_step(world, i, goal_next_to({x, y}), false);
        if (r == movement::kNoPath) return path_blocked(world, i);
        if (r == movement::kArrived) give_up(world, i, false);
        return;
    }
    if (worker.load_kind != LoadKind::Lumber) return give_up(world, i, true);
    // A distance of 2 or more means not yet adjacent. Diagonal neighbours count as 1 and may chop.
    if (chebyshev(worker.tile, {x, y}) >= 2) {
        if (movement::move_step(world, i, goal_next_to({x, y}), false) == movement::kNoPath)
            path_blocked(world, i);
        return;
    }
    // Read before stop_walking changes it. A worker that was walking has its order's animation by
    // then, so only one that already stood beside the tree needs the work animation set
    // explicitly.
    const std::uint8_t walked = worker.anim_stage;
    stop_walking(world, i);
    if (orders::auto_acquire(world, i)) return;
    if (!tree_reserved) {
        // A worker must hold the tree before it chops. If another has taken it or it is gone, the
        // search moves on to a different one, and the order is given up only when none is found.
        if (reserve_tree(world, i, x, y)) {
            if (walked != kWalkAnimation) movement::set_animation(world, i, kWorkAnimation);
        } else if (!seek_tree(world, i)) {
            give_up(world, i, true);
        }
        return;
    }
    if (world.terrain.area_at(x, y) != terrain::kReservedTree) {
        Unit& w = world.units[i];  // the reservation was lost
        // Only an order still marked as holding a tree may release it. The remembered tile goes
        // too, so the worker doesn't come back to it after a delivery.
        if (w.order.is(OrderKind::Harvest) && !w.order.unit_ab() && w.order.flag == 1) {
            world.terrain.release_tree(w.order.x, w.order.y);
            w.task_link.reset();
        }
        if (!seek_tree(world, i)) give_up(world, i, true);
        return;
    }
    Unit& w = world.units[i];
    if (chop_counter(w) < kChopsPerTree) {
        const bool fast = (world.cheat_flags & cheats::kHarvest) != 0;
        // With the cheat the counter jumps to its end, so the tree falls on the next tick, not
        // after fifty more.
        chop_counter(w) = fast ? kChopsPerTree : chop_counter(w) + 1;
        sound::start_work_sound(world, i);
        return;
    }
    // The cleared tile takes the area number of the tile the worker stands on and so joins the
    // region it can walk in. Plain land is the fallback when the worker's tile has no area.
    const std::uint16_t area =
        world.terrain.area_at(w.tile.x, w.tile.y).value_or(terrain::kLandArea);
    world.terrain.replace_tile(x, y, false, area);
    world.terrain.release_tree(x, y);
    w.carrying = true;
    w.progress_flag = 0;
    // The flag goes back to false because the tree is no longer held. task_link still has the tile
    // from reserve_tree, so the worker returns to this spot after delivering.
    w.order = Order::harvest(std::nullopt, {x, y}, false);
    head_for_depot(world, i);
}

bool reserve_tree(World& world, std::size_t worker_index, std::int32_t x, std::int32_t y) {
    // This also turns away tiles off the map, whose empty area never equals kTreeArea, so the
    // index below is valid.
    if (world.terrain.area_at(x, y) != terrain::kTreeArea) return false;
    // The area number itself is the lock: a second worker finds kReservedTree here, fails the test
    // above and looks elsewhere.
    world.terrain.areas[world.terrain.index(x, y)] = terrain::kReservedTree;
    Unit& worker = world.units[worker_index];
    chop_counter(worker) = 0;
    worker.facing = build::facing_toward(worker.tile.x, worker.tile.y, x, y);
    worker.task_link = Point{x, y};
    worker.order.tag = Order::tag_of(OrderKind::Harvest);  // the source word is kept
    worker.order.x = x;
    worker.order.y = y;
    worker.order.flag = 1;
    movement::clear_path(world, worker_index);
    sound::start_work_sound(world, worker_index);
    return true;
}

bool seek_tree(World& world, std::size_t worker_index) {
    Unit& worker = world.units[worker_index];
    // The new search starts without a claim on the old tree.
    if (worker.order.is(OrderKind::Harvest)) worker.order.flag = 0;
    const auto tree = search_rings(world, worker.tile.x, worker.tile.y, kTreeSearchRings);
    if (!tree) return false;
    // True is returned once a tree is found. The order is handed over and installed at once, so
    // callers must read the unit's order again afterwards.
    if (const auto order = harvest_order(world, worker_index, std::nullopt, tree->x, tree->y))
        orders::give_order(world, worker_index, *order);
    orders::install_follow_up(world, worker_index);
    return true;
}

std::optional<Point> search_rings(const World& world, std::int32_t x, std::int32_t y,
                                  std::int32_t radius) {
    const terrain::Terrain& t = world.terrain;
    const auto start_area = t.area_at(x, y);
    if (!start_area) return std::nullopt;
    // The area under the start tile stands for the region the worker can walk in; a tree counts
    // only if it can be reached from there.
    const std::uint16_t a = *start_area;
    for (std::int32_t r = 1; r <= radius; ++r) {
        bool touches = false;
        std::optional<Point> found;
        // Clockwise from the top-left corner; false ends the walk with `found`.
        const auto visit = [&](std::int32_t tx, std::int32_t ty) {
            const auto area = t.area_at(tx, ty);
            if (!area) return true;
            if (*area == a) touches = true;
            if (*area != terrain::kTreeArea) return true;
            // Looks for a free side of the tree in the row above, its own row and the row below,
            // so trees deep inside a forest are passed over.
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                if (terrain::free_side_in_area(t, tx, ty, a, dy)) {
                    found = Point{tx, ty};
                    return false;
                }
            }
            return true;
        };
        const auto walk = [&] {
            // Each side leaves out the corner already visited, so ring r has 8r distinct tiles:
            // for r = 2 the sides give 5 + 4 + 4 + 3 = 16.
            for (std::int32_t tx = x - r; tx <= x + r; ++tx)
                if (!visit(tx, y - r)) return;
            for (std::int32_t ty = y - r + 1; ty <= y + r; ++ty)
                if (!visit(x + r, ty)) return;
            for (std::int32_t tx = x + r - 1; tx >= x - r; --tx)
                if (!visit(tx, y + r)) return;
            for (std::int32_t ty = y + r - 1; ty >= y - r + 1; --ty)
                if (!visit(x - r, ty)) return;
        };
        walk();
        // A find must be tested first, because it cuts the walk short and touches may then not yet
        // be set for this ring.
        if (found) return found;
        if (!touches) return std::nullopt;  // an island: nothing farther is reachable
    }
    return std::nullopt;
}

void path_blocked(World& world, std::size_t worker_index) {
    const std::size_t i = worker_index;
    const Unit& worker = world.units[i];
    // The tests run left to right, so seek_tree, which changes the order, is reached only for a
    // worker that is harvesting. One blocked on its way to a mine can thus turn to a tree within
    // six rings.
    if (!has(flags_of(world, worker), udta::kFlagWorker) || !worker.order.is(OrderKind::Harvest) ||
        !seek_tree(world, i)) {
        orders::stop_and_update(world, i);
        return;
    }
    // Copied after seek_tree has installed its order. Anything but an unclaimed tree harvest is
    // left as it is.
    const Order o = world.units[i].order;
    if (!o.is(OrderKind::Harvest) || o.unit_ab() || o.flag != 0) return;
    // Already beside the new tree, the worker claims it at once instead of starting a walk that
    // would end where it stands.
    if (chebyshev(world.units[i].tile, o.point_xy()) < 2) {
        if (reserve_tree(world, i, o.x, o.y))
            movement::show_animation(world, world.units[i], kWorkAnimation, 3);
        return;
    }
    if (const auto again = harvest_order(world, i, std::nullopt, o.x, o.y))
        orders::give_order(world, i, *again);
    orders::install_follow_up(world, i);
}

// ---- Depots and delivering goods

std::optional<std::uint32_t> nearest_depot(const World& world, const Unit& unit) {
    const auto area = world.terrain.area_at(unit.tile.x, unit.tile.y);
    if (!area) return std::nullopt;
    std::optional<std::uint32_t> best;
    std::int32_t best_distance = 0;
    for_each_building(world, unit.owner, [&](const Unit& depot) {
        if (!takes_goods(world, unit, depot, *area)) return;
        const Point p = movement::footprint_point(unit.tile.x, unit.tile.y, depot);
        const std::int32_t d = chebyshev(unit.tile, p);
        // With depots at distances 5, 3 and 3 in list order, the third is chosen.
        if (!best || d <= best_distance) {  // a tie goes to the later one
            best = depot.id;
            best_distance = d;
        }
    });
    return best;
}

std::optional<Order> return_order(World& world, std::size_t unit_index) {
    const Unit& unit = world.units[unit_index];
    if (!is_harvester(world, unit) || !unit.carrying) return std::nullopt;
    const auto depot = nearest_depot(world, unit);
    // An empty result means the unit can't return anything at all. A loaded unit without a
    // reachable depot gets a stand order instead.
    return depot ? Order::of_optional_unit(OrderKind::ReturnGoods, depot) : Order::stand();
}

bool has_depot(const World& world, std::uint32_t unit_id) {
    const Unit* unit = world.find_unit(unit_id);
    return unit && nearest_depot(world, *unit).has_value();
}

void head_for_depot(World& world, std::size_t unit_index) {
    if (const auto depot = nearest_depot(world, world.units[unit_index])) {
        orders::give_order(world, unit_index,
                           Order::of_optional_unit(OrderKind::ReturnGoods, depot));
    } else {
        orders::finish_order(world, unit_index);
    }
    // Both branches only prepare what comes next; this call puts it into effect, so it follows
    // either of them.
    orders::install_follow_up(world, unit_index);
}

void return_step(World& world, std::size_t unit_index, std::optional<std::uint32_t> depot) {
    const std::size_t i = unit_index;
    // Used whenever the depot is no longer usable. The nearest one is chosen afresh, unless an
    // enemy turns up first.
    const auto look_again = [&] {
        stop_walking(world, i);
        if (!orders::auto_acquire(world, i)) head_for_depot(world, i);
    };
    const Unit* d = depot ? world.find_unit(*depot) : nullptr;
    if (!d || d->dying) return look_again();
    const Unit& unit = world.units[i];
    const Point p = movement::footprint_point(unit.tile.x, unit.tile.y, *d);
    // Measured to the nearest side of the footprint: ground units must be adjacent, while units on
    // other layers may enter from two tiles away.
    const std::int32_t allowed = unit.layer == world::Layer::Ground ? 1 : 2;
    if (chebyshev(unit.tile, p) <= allowed) {
        movement::clear_path(world, i);
        stop_walking(world, i);
        if (orders::auto_acquire(world, i)) return;
        if (world.find_unit(*depot)->construction) return orders::end_order(world, i);
        return orders::continue_with(world, i, Order::enter_building(*depot, false));
    }
    // Visibility matters only while still travelling; a unit already in reach has gone in above.
    if (d->inside || !orders::seen_by(world, *d, unit.owner)) return look_again();
    if (movement::move_step(world, i, goal_beside(unit, *d), false) == movement::kNoPath)
        path_blocked(world, i);
}

void enter_step(World& world, std::size_t unit_index, std::uint32_t building, bool stepped_in) {
    const std::size_t i = unit_index;
    Unit& unit = world.units[i];
    forget_unseen_attacker(world, unit);
    const Unit* b = visible_unit(world, building, unit.owner);
    if (!b) {
        // After the first step the unit has given up its map cell, so it can't simply go on
        // standing there and dies with the building. Before that step only the order ends.
        if (stepped_in) {  // the building went with the unit inside
            unit.order = Order::stand();
            battle::kill_unit(world, i, true);
        } else {
            orders::end_order(world, i);
        }
        return;
    }
    if (!stepped_in) {
        // The cell is freed while unit.tile still names it; after the move below the wrong cell
        // would be cleared.
        world.set_occupant(unit, unit.tile.x, unit.tile.y, false, unit.id);
        const std::int32_t d = b->is_building ? 1 : 0;
        unit.facing = build::facing_toward(unit.tile.x, unit.tile.y, b->tile.x + d, b->tile.y + d);
        movement::clear_path(world, i);
        unit.order = Order::enter_building(building, true);
        // A worker takes two calls: this one moves it a tile towards the building, and the next,
        // with stepped_in true, takes it inside. A tanker goes in within the same call.
        if (!is_tanker(world, unit)) {
            // One step in; the pixels follow.
            world.units.set_tile(unit, path::advance(unit.tile, unit.facing, 1));
            movement::set_animation(world, i, kWalkAnimation);
            return;
        }
    }
    go_inside(world, i, *world.unit_index(building));
}

void leave_building(World& world, std::size_t unit_index) {
    const std::size_t i = unit_index;
    Unit& unit = world.units[i];
    unit.order = Order::stand();
    movement::clear_path(world, i);
    // Read before next_after_leaving, which clears the memory when the unit is empty.
    const auto* source = unit.task_link ? std::get_if<std::uint32_t>(&*unit.task_link) : nullptr;
    // A load shows that the unit is leaving the source itself. Coming out of a depot it is empty
    // but still remembers the source, and counting it again would take the occupants down twice.
    if (source && unit.carrying) {
        Unit* s = world.find_unit(*source);
        if (s && has(flags_of(world, *s), udta::kFlagOilPlatform | udta::kFlagGoldMine) &&
            occupants(*s) > 0 && --occupants(*s) == 0)
            s->progress_flag = 0;
    }
    std::optional<Order> next = next_after_leaving(world, i);
    if (next) {
        const auto target = orders::named_unit(*next, orders::NamedBy::Leaving);
        // The owner must still see the unit the order names. If not, the order is finished and the
        // one it leaves behind is used, without a second check.
        if (target && !visible_unit(world, *target, world.units[i].owner)) {
            orders::finish_order(world, i);
            next = std::exchange(world.units[i].next_order, std::nullopt);
        }
    }
    Unit& w = world.units[i];
    const std::optional<Point> exit = next ? exit_point(world, i, *next) : std::nullopt;
    const std::int32_t side = std::exchange(w.came_out, false) ? 4 : 3;
    // Without a wished point the search starts from the unit's own tile, which go_inside set to
    // the building's.
    const Point start = exit.value_or(w.tile);
    const auto tile = placement::search_ring(world, {w.tile.x, w.tile.y, side, side}, start,
                                             kExitRings, world.terrain.width,
                                             placement::kind_for(flags_of(world, w)), std::nullopt);
    // No free tile in reach of the search means that the unit is lost.
    if (!tile) {
        battle::kill_unit(world, i, true);
        world.units[i].inside = false;  // after the kill: the building's own cell stays
        return;
    }
    w.inside = false;
    world.units.set_tile(w, *tile);
    world.units.set_pixel(w, {32 * tile->x, 32 * tile->y});
    const Point q = exit_facing_point(world, i, next, start);
    // Worked out from the new tile, so it has to follow the search and the move.
    w.facing = build::facing_toward(tile->x, tile->y, q.x, q.y);
    w.order = Order::stand();
    // The unit stands first and takes up its order afterwards. A loaded unit that found no depot
    // is given a stand order, and an empty one has nothing waiting.
    if (next) {
        w.next_order = next;
    } else if (w.carrying) {
        w.next_order = Order::stand();
    } else {
        w.next_order.reset();
    }
    w.rule_byte_5 = next ? 1 : 0;  // follow_up_given
    if (!w.is_building) forget_unseen_attacker(world, w);
    // Claims the cell that enter_step gave up; the tile must already be the new one.
    world.set_occupant(w, w.tile.x, w.tile.y, true, w.id);
    movement::show_animation(world, w, kStandAnimation, kTicksAfterLeaving);
}

void deliver_load(World& world, std::size_t unit_index, std::uint8_t owner, bool oil) {
    Unit& unit = world.units[unit_index];
    // Under the enhanced rules an empty unit delivers nothing. Under the others the load_kind
    // alone decides, whatever carrying says.
    if (world.rules.enhanced && !unit.carrying) return;
    if (owner >= world::kPlayerSlots) return;
    std::size_t goods = 2;  // gold, lumber, oil as the player's stocks are ordered
    if (!oil) {
        // A worker that has never been given a kind of load has no stock to add to.
        if (unit.load_kind == LoadKind::None) return;
        goods = unit.load_kind == LoadKind::Goods ? 0 : 1;
    }
    const std::uint32_t amount = delivered_amount(world, owner, goods);
    world::Player& player = world.players[owner];
    std::uint32_t* stocks[3] = {&player.gold, &player.lumber, &player.oil};
    *stocks[goods] = add_stock(*stocks[goods], amount);
    // The running total is capped separately from the stock, which can go down again when the
    // player spends it.
    player.harvested[goods] = add_stock(player.harvested[goods], amount);
    unit.carrying = false;
}

}  // namespace kh::harvest
