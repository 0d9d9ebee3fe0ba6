#include "sim/ground.h"

namespace kh::ground {

using world::Order;
using world::OrderKind;

Order attack_ground_order(world::World&, std::size_t, std::int32_t x, std::int32_t y) {
    return Order::of_tile(OrderKind::AttackGround, {x, y});
}

Order demolish_order(world::World&, std::size_t, std::optional<std::uint32_t> target,
                     std::int32_t x, std::int32_t y) {
    if (target) return Order::demolish(target, {x, y});
    return Order::of_tile(OrderKind::DemolishAt, {x, y});
}

void ground_order_step(world::World&, std::size_t, std::int32_t, std::int32_t) {}

void ground_order_move(world::World&, std::size_t, Point, Point) {}

void ground_order_update(world::World&, std::size_t, const world::Order&) {}

}  // namespace kh::ground
