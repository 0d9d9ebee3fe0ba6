#include "sim/orders.h"

#include "sim/world/world.h"

namespace kh::orders {

void continue_with(world::World& world, std::size_t unit_index, const world::Order& order) {
    world.units[unit_index].order = order;
}

}  // namespace kh::orders
