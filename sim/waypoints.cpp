/*
 * Collects the target tiles of one unit's queued orders in queue order, skipping orders without a
 * target point; a unit without a queue gives an empty list.
 */
#include "sim/waypoints.h"

#include "sim/world/world.h"

namespace kh::waypoints {

std::vector<Point> queued_orders_of(const world::World& world, std::uint32_t unit_id) {
    std::vector<Point> out;
    const auto entry = world.order_queue.find(unit_id);
    if (entry == world.order_queue.end()) return out;
    for (const world::Order& o : entry->second) {
        if (const auto p = world::Order::target_point(o, world)) out.push_back(*p);
    }
    return out;
}

}  // namespace kh::waypoints
