#include "sim/build.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/result.h"
#include "formats/script.h"
#include "sim/battle.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/placement.h"
#include "sim/world/world.h"

namespace kh::build {

using world::Order;
using world::OrderKind;

namespace {

constexpr std::int32_t kPlaceRings = 12;

bool is_construct(const Order& o, std::optional<std::uint32_t> site) {
    return o.is(OrderKind::Construct) && o.unit_ab() == site;
}

std::uint32_t refund(std::uint16_t cost) { return std::uint32_t{cost} * 3 / 4; }

}  // namespace

void restore_builder(world::World& world, const world::Unit& builder) {
    const std::uint32_t id = builder.id;
    world.set_occupant(builder, builder.tile.x, builder.tile.y, true, id);
    const auto index = world.unit_index(id);
    KH_VERIFY_THAT(index.has_value(), "the builder is alive");
    orders::continue_with(world, *index, world::Order::stand());
}

std::optional<world::Order> build_command(world::World&, std::size_t, std::uint8_t type,
                                          std::int32_t x, std::int32_t y) {
    return world::Order::build(type, {x, y}, std::nullopt);
}

std::optional<world::Order> make_build_order(world::World&, std::size_t, std::uint8_t type,
                                             std::int32_t x, std::int32_t y) {
    return world::Order::build(type, {x, y}, std::nullopt);
}

Point goal_tile(const world::World& world, std::size_t worker_index, std::uint8_t type,
                std::int32_t x, std::int32_t y) {
    const world::UnitType& t = world.unit_type(type);
    if (t.flags & udta::kFlagOilPlatform) return {x + 1, y + 1};
    const Point w = world.units[worker_index].tile;
    if (t.flags & udta::kFlagShoreBuilding)
        return corner_in_area(world, w.x, w.y, x, y, t.size_w, t.size_h).value_or(Point{x, y});
    const auto axis = [](std::int32_t from, std::int32_t at, std::int32_t size) {
        if (from <= at) return at;
        if (from >= at + size - 1) return at + size - 1;
        return at + size / 2;
    };
    return {axis(w.x, x, t.size_w), axis(w.y, y, t.size_h)};
}

std::optional<Point> corner_in_area(const world::World& world, std::int32_t from_x,
                                    std::int32_t from_y, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height) {
    const std::optional<std::uint16_t> area = world.terrain.area_at(from_x, from_y);
    if (!area) return std::nullopt;
    // The far corners in 64 bits, so that a rectangle at the end of the coordinates does
    // not wrap onto the map.
    const std::int64_t right = std::int64_t{x} + width - 1;
    const std::int64_t bottom = std::int64_t{y} + height - 1;
    const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners = {
        {{x, y}, {right, bottom}, {right, y}, {x, bottom}}};
    for (const auto& [cx, cy] : corners) {
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
        const Point corner{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
        if (world.terrain.area_at(corner.x, corner.y) == area) return corner;
    }
    return std::nullopt;
}

void build_step(world::World&, std::size_t, std::uint8_t, std::int32_t, std::int32_t,
                std::optional<Point>) {}

void remove_building(world::World& world, std::size_t building_index, bool refund_all) {
    const world::Unit building = world.units[building_index];
    const world::UnitType& t = world.unit_type(building.unit_type);
    if (building.owner < world::kPlayerSlots) {
        world::Player& p = world.players[building.owner];
        if (refund_all || !world.rules.enhanced) {
            p.gold += refund(t.gold_cost);
            p.lumber += refund(t.lumber_cost);
        }
        if (refund_all && world.rules.enhanced) p.oil += refund(t.oil_cost);
    }
    for (world::Unit& u : world.units) {
        if (!u.order.is(OrderKind::InsideBuilding) || u.order.unit_ab() != building.id) continue;
        u.order = Order::of_optional_unit(OrderKind::InsideBuilding, std::nullopt);
        if (u.anim_wait != 0) u.anim_wait = 1;  // out on its next step
    }
    for (std::size_t i = 0; i < world.units.size(); ++i) {
        if (!is_construct(world.units[i].order, building.id)) continue;
        world.units[i].order = Order::of_optional_unit(OrderKind::Construct, std::nullopt);
        place_beside(world, i, building);
    }
    if (const auto index = world.unit_index(building.id)) battle::kill_unit(world, *index, true);
}

void place_beside(world::World& world, std::size_t unit_index, const world::Unit& building) {
    world::Unit& unit = world.units[unit_index];
    const placement::Rect r{building.tile.x, building.tile.y, building.width, building.height};
    const auto tile = placement::search_ring(
        world, r, building.tile, kPlaceRings, world.terrain.width,
        placement::kind_for(world.unit_type(unit.unit_type).flags), std::nullopt);
    if (!tile) return battle::kill_unit(world, unit_index, true);
    const bool builder = unit.order == Order::of_optional_unit(OrderKind::Construct, std::nullopt);
    unit.tile = *tile;
    unit.pixel = {32 * tile->x, 32 * tile->y};
    unit.inside = false;
    unit.next_order.reset();
    if (builder) {
        unit.facing = facing_toward(tile->x, tile->y, building.tile.x, building.tile.y);
    } else {
        unit.order = Order::stand();
        unit.facing = facing_toward(tile->x, tile->y, building.tile.x + 1, building.tile.y + 1);
    }
    world.set_occupant(unit, tile->x, tile->y, true, unit.id);
    unit.anim_stage = 2;
    unit.anim_pos =
        world.scripts
            ? script::animation_entry(world.scripts->bytes(), unit.unit_type, 2).value_or(0)
            : 0;
    unit.anim_wait = 1;
    if (builder) orders::finish_order(world, unit_index);
}

std::uint8_t facing_toward(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                           std::int32_t to_y) {
    const std::int64_t dx = std::int64_t{to_x} - from_x;
    const std::int64_t dy = std::int64_t{to_y} - from_y;
    const std::int64_t ax = dx < 0 ? -dx : dx;
    const std::int64_t ay = dy < 0 ? -dy : dy;
    if (ay <= ax && ay < std::max<std::int64_t>(1, ax / 2)) return dx < 0 ? 6 : 2;
    if (ay > ax && ax < std::max<std::int64_t>(1, ay / 2)) return dy < 0 ? 0 : 4;
    if (dx < 0) return dy < 0 ? 7 : 5;
    return dy < 0 ? 1 : 3;
}

void step_construction(world::World&) {}

}  // namespace kh::build
