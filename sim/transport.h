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
// point, goal and order counter.
Landing landing_spot(world::World& world, std::size_t transport_index,
                     std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);
// The order that takes a unit to a unit or tile that may lie across water.
world::Order order_after_landing(world::World& world, std::size_t unit_index,
                                 std::optional<std::uint32_t> target, std::int32_t x,
                                 std::int32_t y, bool unload);
// The Board order, with the transport sent to meet the unit.
world::Order boarding_order(world::World& world, std::size_t unit_index,
                            std::uint32_t transport_id);

// How a transport moves in one sail step.
struct SailMode {
    bool even_grid_step = false;
    bool restart_walk = false;
    bool single_step = false;
    bool clear_path = false;
    std::uint8_t landing_flag = 2;    // 0 or 1 sets the landing flag; 2 leaves it
    std::uint8_t no_path_policy = 0;  // 0-2
};

// One movement step toward a tile with the transport flags: the movement step's result (0
// arrived, 1 moved, 2 waiting) or 3 when no path remained.
std::uint8_t sail_step(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y,
                       const SailMode& mode);
// Puts out the passenger of one slot (0-5).
void unload_slot(world::World& world, std::size_t transport_index, std::uint8_t slot);
// Command::UnloadPassenger.
void unload_passenger_command(world::World& world, std::uint8_t player, std::uint32_t transport_id,
                              std::uint8_t slot);

}  // namespace kh::transport
