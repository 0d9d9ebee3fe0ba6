// The order rules other rules call. Only what the world model needs exists so far.
#pragma once

#include <cstddef>

#include "sim/world/order.h"

namespace kh::world {
struct World;
}

namespace kh::orders {

// Installs an order as the unit's current order. Stand-in: sets the order; its animation
// and path state come with the order rules.
void continue_with(world::World& world, std::size_t unit_index, const world::Order& order);

}  // namespace kh::orders
