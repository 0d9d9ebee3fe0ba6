// The tiles a unit's orders head for, drawn as its waypoint line.
#pragma once

#include <cstdint>
#include <vector>

#include "base/point.h"

namespace kh::world {
struct World;
}

namespace kh::waypoints {

// The target tiles of the unit's shift-queued orders, front first.
std::vector<Point> queued_orders_of(const world::World& world, std::uint32_t unit_id);

}  // namespace kh::waypoints
