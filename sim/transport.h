// Transport: ships that carry land units across water, the landing of their passengers and
// the orders that take a unit to a place that may lie over water.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/world/order.h"

namespace kh::world {
struct World;
}

namespace kh::transport {

// Where a transport heading for a unit or tile goes, and the unit it goes on to.
struct Landing {
    Point tile;
    std::optional<std::uint32_t> target;
};

// Where a transport heading for a unit or a tile should go; also sets its landing target,
// point, goal and order counter. Stand-in: the tile itself, nothing set.
Landing landing_spot(world::World& world, std::size_t transport_index,
                     std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);
// The order that takes a unit to a unit or tile that may lie across water. Stand-in: a
// Move to the tile.
world::Order order_after_landing(world::World& world, std::size_t unit_index,
                                 std::optional<std::uint32_t> target, std::int32_t x,
                                 std::int32_t y, bool unload);
// The Board order, with the transport sent to meet the unit. Stand-in: the Board order
// alone.
world::Order boarding_order(world::World& world, std::size_t unit_index,
                            std::uint32_t transport_id);

}  // namespace kh::transport
