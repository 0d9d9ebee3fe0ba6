#include "sim/transport.h"

namespace kh::transport {

using world::Order;
using world::OrderKind;

Landing landing_spot(world::World&, std::size_t, std::optional<std::uint32_t> target,
                     std::int32_t x, std::int32_t y) {
    return {{x, y}, target};
}

Order order_after_landing(world::World&, std::size_t, std::optional<std::uint32_t>, std::int32_t x,
                          std::int32_t y, bool) {
    return Order::move({x, y}, std::nullopt);
}

Order boarding_order(world::World&, std::size_t, std::uint32_t transport_id) {
    return Order::of_unit(OrderKind::Board, transport_id);
}

std::uint8_t sail_step(world::World&, std::size_t, std::int32_t, std::int32_t, const SailMode&) {
    return 3;
}

void unload_slot(world::World&, std::size_t, std::uint8_t) {}

void unload_passenger_command(world::World&, std::uint8_t, std::uint32_t, std::uint8_t) {}

}  // namespace kh::transport
