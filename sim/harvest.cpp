#include "sim/harvest.h"

#include "formats/udta.h"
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

}  // namespace kh::harvest
