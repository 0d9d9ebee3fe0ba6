#include "sim/harvest.h"

#include "formats/udta.h"
#include "sim/orders.h"
#include "sim/world/world.h"

namespace kh::harvest {

using world::Order;
using world::OrderKind;

namespace {

bool is_harvester(const world::World& world, const world::Unit& unit) {
    return (world.unit_type(unit.unit_type).flags & (udta::kFlagWorker | udta::kFlagTanker)) != 0;
}

}  // namespace

std::optional<Order> harvest_order(world::World& world, std::size_t worker_index,
                                   std::optional<std::uint32_t> source, std::int32_t x,
                                   std::int32_t y) {
    if (!is_harvester(world, world.units[worker_index])) return std::nullopt;
    return Order::harvest(source, {x, y}, false);
}

std::optional<std::uint32_t> nearest_depot(const world::World&, const world::Unit&) {
    return std::nullopt;
}

std::optional<Order> return_order(world::World& world, std::size_t unit_index) {
    const world::Unit& unit = world.units[unit_index];
    if (!is_harvester(world, unit) || !unit.carrying) return std::nullopt;
    const auto depot = nearest_depot(world, unit);
    return depot ? Order::of_optional_unit(OrderKind::ReturnGoods, depot) : Order::stand();
}

void harvest_step(world::World&, std::size_t, std::optional<std::uint32_t>, std::int32_t,
                  std::int32_t, bool) {}

bool reserve_tree(world::World&, std::size_t, std::int32_t, std::int32_t) { return false; }

bool seek_tree(world::World&, std::size_t) { return false; }

std::optional<Point> search_rings(const world::World&, std::int32_t, std::int32_t, std::int32_t) {
    return std::nullopt;
}

void path_blocked(world::World&, std::size_t) {}

bool has_depot(const world::World& world, std::uint32_t unit_id) {
    const world::Unit* unit = world.find_unit(unit_id);
    return unit && nearest_depot(world, *unit).has_value();
}

void head_for_depot(world::World& world, std::size_t unit_index) {
    if (const auto depot = nearest_depot(world, world.units[unit_index])) {
        orders::give_order(world, unit_index,
                           Order::of_optional_unit(OrderKind::ReturnGoods, depot));
    } else {
        orders::finish_order(world, unit_index);
    }
    orders::install_follow_up(world, unit_index);
}

void return_step(world::World&, std::size_t, std::optional<std::uint32_t>) {}

void enter_step(world::World&, std::size_t, std::uint32_t, bool) {}

void leave_building(world::World&, std::size_t) {}

void deliver_load(world::World&, std::size_t, std::uint8_t, bool) {}

}  // namespace kh::harvest
