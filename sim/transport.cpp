/*
 * Turns a destination that may lie across water into a ship order, carries that order out step by
 * step, and puts passengers back on the map. landing_spot picks the tile and writes it into the
 * transport's rule fields; order_after_landing starts from those fields to choose an order, and
 * boarding_order uses both to call a transport to a waiting unit. sail_step drives
 * movement::move_step and, once no path is left, settles the ship into a new order. rule_byte_4
 * joins the two halves: order_after_landing raises it, and sail_step consumes it to choose between
 * unloading and realigning.
 */
#include "sim/transport.h"

#include <algorithm>

#include "formats/script.h"
#include "formats/udta.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/path.h"
#include "sim/placement.h"
#include "sim/world/world.h"

namespace kh::transport {

using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// The union of the land bit 0x1 and the coast bit 0x2; has_flag passes when one of the mask's bits
// is set, so this matches either kind of tile.
constexpr std::uint16_t kLandOrCoast = 0x3;
constexpr std::uint16_t kCoast = 0x2;
constexpr std::uint16_t kLand = 0x1;
constexpr std::uint16_t kOpenWater = 0x40;
// A tile whose flags under this mask equal the coast bit is a landing tile.
constexpr std::uint16_t kLandingMask = 0x903;
// Search distances in tiles: 8 round the target for a landing tile, 6 round the transport for a
// place to put a passenger.
constexpr std::int32_t kLandingSearch = 8;
constexpr std::int32_t kUnloadSearch = 6;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint8_t kWalkAnimation = 3;
constexpr std::uint8_t kSailAnimation = 6;
constexpr std::int32_t kTile = 32;

// A point off the map answers false before the flags are read, so callers may pass unchecked
// coordinates.
bool has_flag(const World& world, Point p, std::uint16_t bit) {
    return world.terrain.on_map(p.x, p.y) && (world.terrain.flags_at(p.x, p.y) & bit) != 0;
}

// The result may be empty, and two empty values compare equal, so a caller that needs a real match
// must also check that there is a value.
std::optional<std::uint16_t> area_of(const World& world, Point p) {
    return world.terrain.area_at(p.x, p.y);
}

std::int32_t search_bound(const World& world) {
    return std::max<std::int32_t>(world.terrain.width, world.terrain.height);
}

void restart_stand(World& world, Unit& unit) {
    unit.anim_stage = kStandAnimation;
    // Without scripts, or without an entry for this unit type, the animation position falls back
    // to 0.
    unit.anim_pos = world.scripts ? script::animation_entry(world.scripts->bytes(), unit.unit_type,
                                                            kStandAnimation)
                                        .value_or(0)
                                  : 0;
    unit.anim_wait = 1;
}

// The tile kind a passenger needs to stand on.
std::uint8_t tile_kind_of(const World& world, const Unit& passenger) {
    const std::uint32_t f = world.unit_type(passenger.unit_type).flags;
    // The flyer test comes first, so a type with both the air and the sea flag counts as a flyer.
    // Whatever matches neither test ends up on land.
    if (f & udta::kFlagAir) return placement::kFlyerKind;
    if ((f & udta::kFlagSea) || ((f & udta::kFlagBuilding) && (f & udta::kFlagOilPatch)))
        return placement::kShipKind;
    return placement::kLandKind;
}

// The coast tile near a land target where a transport at sea lands.
Point coast_near(const World& world, const Unit& transport, Point target) {
    const auto area = area_of(world, transport.tile);
    const Point edge = movement::edge_before_area(world, transport.tile, target, area, true);
    const auto target_area = area_of(world, target);
    // The edge tile is used only if it is a landing tile in the target's own area. Under mask
    // 0x903, flags 0x2 pass, but 0x3 fails because the land bit is set too.
    const bool taken = world.terrain.on_map(edge.x, edge.y) &&
                       (world.terrain.flags_at(edge.x, edge.y) & kLandingMask) == kCoast &&
                       area_of(world, edge) == target_area;
    if (taken) return edge;
    const placement::Rect r{target.x, target.y, 1, 1};
    // Failing that, search rings round the target. If this finds nothing the edge tile is returned
    // after all, so the result is not certain to be coast and order_after_landing tests it again.
    return placement::search_ring_transport(world, r, transport.tile, kLandingSearch,
                                            search_bound(world), target_area)
        .value_or(edge);
}

// Walks the transport's tile toward the spot: water met on the way means it must find a
// landing first.
bool meets_water(const World& world, Point from, Point spot) {
    Point p = from;
    const auto spot_area = area_of(world, spot);
    for (const std::uint8_t code : path::line_codes(from.x, from.y, spot.x, spot.y, 1)) {
        if (p == spot) return false;
        p = path::advance(p, code, 1);
        // Reaching land of the spot's area ends the walk early, whatever lies beyond. From (8, 4)
        // to (13, 4) on a coast two columns wide, (9, 4) is passed and (10, 4) answers false.
        if (has_flag(world, p, kLand) && area_of(world, p) == spot_area) return false;
        if (!world.terrain.on_map(p.x, p.y) || has_flag(world, p, kOpenWater)) return true;
    }
    return false;
}

}  // namespace

Landing landing_spot(World& world, std::size_t transport_index, std::optional<std::uint32_t> target,
                     std::int32_t x, std::int32_t y) {
    Point at{x, y};
    // A unit that still exists overrides x and y with its own tile; one that is gone leaves them
    // in force.
    if (const Unit* t = target ? world.find_unit(*target) : nullptr) at = t->tile;
    Landing result{at, target};
    if (has_flag(world, at, kLandOrCoast)) {
        // A target on land or coast is dropped, since the ship itself can only go as far as the
        // shore. The tile moves to the coast only when the ship is in open water.
        result.target.reset();
        const Unit& transport = world.units[transport_index];
        if (has_flag(world, transport.tile, kOpenWater))
            result.tile = coast_near(world, transport, at);
    }
    Unit& transport = world.units[transport_index];
    transport.rule_ref = result.target;
    transport.rule_points[0] = result.tile;
    transport.rule_points[1] = result.tile;
    // The cast keeps the low 16 bits, so an x of -3 is stored as 65533.
    transport.training_count = static_cast<std::uint16_t>(result.tile.x);
    return result;
}

Order order_after_landing(World& world, std::size_t unit_index, std::optional<std::uint32_t> target,
                          std::int32_t x, std::int32_t y, bool unload) {
    const Landing spot = landing_spot(world, unit_index, target, x, y);
    Unit& unit = world.units[unit_index];
    if (unload && has_flag(world, spot.tile, kCoast)) unit.rule_byte_4 = true;
    const auto sail_to_unload = Order::of_tile(OrderKind::SailToUnload, spot.tile);
    Order result = Order::of_kind(OrderKind::FindLanding);
    if (has_flag(world, unit.tile, kCoast)) {
        // Realigning needs a known area shared by both tiles and no water between them; otherwise
        // the FindLanding default stands.
        const auto spot_area = area_of(world, spot.tile);
        if (spot_area && spot_area == area_of(world, unit.tile) &&
            !meets_water(world, unit.tile, spot.tile)) {
            if (unit.tile == spot.tile) return sail_to_unload;
            result = Order::of_kind(OrderKind::Realign);
            // The ship is to be met where it already lies, so its own tile replaces the landing
            // tile as the meeting point.
            unit.rule_points[1] = unit.tile;
            unit.training_count = static_cast<std::uint16_t>(unit.tile.x);
        }
    } else if (!unit.order.is(OrderKind::SailToUnload) && !unit.order.is(OrderKind::FindLanding) &&
               !unit.order.is(OrderKind::Realign)) {
        if (has_flag(world, spot.tile, kCoast)) return sail_to_unload;
        const Unit* t = spot.target ? world.find_unit(*spot.target) : nullptr;
        // Only a living, non-building unit of the same owner is followed. The empty Move is a
        // placeholder whose destination is filled in below, once approach_tile has run.
        result = t && t->owner == unit.owner && !t->is_building
                     ? Order::of_unit(OrderKind::Follow, t->id)
                     : Order::move({}, std::nullopt);
    }
    Unit& u = world.units[unit_index];
    // approach_tile may change the point, so the counter is written again after it to keep
    // matching the point's x. The early SailToUnload returns skip this.
    u.rule_points[1] =
        orders::approach_tile(world, unit_index, u.rule_points[1].x, u.rule_points[1].y);
    u.training_count = static_cast<std::uint16_t>(u.rule_points[1].x);
    if (result.is(OrderKind::Move)) result = Order::move(u.rule_points[1], std::nullopt);
    return result;
}

Order boarding_order(World& world, std::size_t unit_index, std::uint32_t transport_id) {
    const Order board = Order::of_unit(OrderKind::Board, transport_id);
    const auto ti = world.unit_index(transport_id);
    if (!ti) return board;
    Unit& transport = world.units[*ti];
    // A ship that is sailing to unload, or will do so next, keeps its course; the unit still gets
    // its Board order.
    if (transport.order.is(OrderKind::SailToUnload) ||
        (transport.next_order && transport.next_order->is(OrderKind::SailToUnload)))
        return board;
    // Shortens the ship's wait but never lengthens it: 200 becomes 10 for a person and 40 for a
    // computer-like owner, while 5 stays 5.
    transport.anim_wait = std::min<std::uint8_t>(
        transport.anim_wait, orders::computer_like(world, transport.owner) ? 40 : 10);
    const Unit& unit = world.units[unit_index];
    const Order o = order_after_landing(world, *ti, unit.id, unit.tile.x, unit.tile.y, false);
    const world::CommandOrigin saved =
        std::exchange(world.command_origin, world::CommandOrigin::None);
    orders::give_order(world, *ti, o);
    world.command_origin = saved;
    return board;
}

std::uint8_t sail_step(World& world, std::size_t unit_index, std::int32_t x, std::int32_t y,
                       const SailMode& first) {
    SailMode mode = first;
    // At most two passes: policy 1 retries once with policy 0, which always returns.
    for (;;) {
        Unit& unit = world.units[unit_index];
        if (mode.landing_flag != 2) unit.landing = mode.landing_flag != 0;
        if (mode.even_grid_step) {
            unit.rule_byte_3 = false;
        } else if (mode.single_step) {
            unit.rule_byte_3 = true;
        }
        if (mode.clear_path) unit.path_points.clear();
        movement::MoveGoal goal;
        goal.goal = {x, y};
        const bool restart = mode.even_grid_step && mode.restart_walk;
        const std::uint8_t r = movement::move_step(world, unit_index, goal, restart);
        if (r != movement::kNoPath) return r;
        switch (mode.no_path_policy) {
            case 1: {
                const Unit& u = world.units[unit_index];
                // The low bit of the OR is set if one of the four coordinates is odd. Goal (4, 4)
                // from (2, 2) is even, from (1, 1) it is not.
                const bool even = ((x | y | u.tile.x | u.tile.y) & 1) == 0;
                if (!even && u.anim_stage == kWalkAnimation)
                    movement::set_animation(world, unit_index, kSailAnimation);
                // The retry sets the landing flag and restarts the walk when even; single_step
                // counts only when even is false, because sail_step tests even_grid_step first.
                mode = {even, true, true, false, 1, 0};
                continue;
            }
            case 0:
                break;
            default:
                orders::set_order(world, unit_index, Order::of_kind(OrderKind::Realign));
                return movement::kNoPath;
        }
        Unit& u = world.units[unit_index];
        // Read and cleared in one go, so the request is used up even when the ship ends at sea and
        // nobody can leave.
        const bool unload = std::exchange(u.rule_byte_4, false);
        OrderKind kind = OrderKind::Realign;
        if (has_flag(world, u.tile, kCoast)) {
            if (unload) kind = OrderKind::UnloadAll;
        } else if (((u.tile.x | u.tile.y) & 1) == 0) {
            kind = OrderKind::Stand;
            u.landing = false;
            u.rule_byte_3 = false;
        }
        // Only the kind changes; the order's operands and the follow-up order stay as they were.
        u.order.tag = Order::tag_of(kind);
        u.path_points.clear();
        restart_stand(world, u);
        return movement::kNoPath;
    }
}

void unload_slot(World& world, std::size_t transport_index, std::uint8_t slot) {
    const Unit& transport = world.units[transport_index];
    if (slot >= transport.passengers.size()) return;
    if (!transport.order.is(OrderKind::UnloadAll) && !transport.order.is(OrderKind::Realign))
        return;
    const auto id = transport.passengers[slot];
    const auto pi = id ? world.unit_index(*id) : std::nullopt;
    if (!pi) return;
    const placement::Rect r{transport.tile.x, transport.tile.y, 1, 1};
    const auto spot = placement::search_ring(
        world, r, transport.tile, kUnloadSearch, search_bound(world),
        tile_kind_of(world, world.units[*pi]), area_of(world, transport.tile));
    // With no free tile the passenger stays in its slot and nothing has been changed yet.
    if (!spot) return;
    Unit& p = world.units[*pi];
    world.units.set_tile(p, *spot);
    world.units.set_pixel(p, {spot->x * kTile, spot->y * kTile});
    p.inside = false;
    p.rule_byte_5 = 0;
    p.order = Order::stand();
    p.next_order.reset();
    p.path_points.clear();
    world.set_occupant(p, spot->x, spot->y, true, p.id);
    restart_stand(world, world.units[*pi]);
    // The slot is emptied last, once the passenger stands on the map.
    world.units[transport_index].passengers[slot].reset();
}

void unload_passenger_command(World& world, std::uint8_t player, std::uint32_t transport_id,
                              std::uint8_t slot) {
    const auto ti = world.unit_index(transport_id);
    if (!ti || slot > 5) return;
    const Unit& transport = world.units[*ti];
    if (transport.owner != player || transport.dying) return;
    unload_slot(world, *ti, slot);
}

}  // namespace kh::transport
