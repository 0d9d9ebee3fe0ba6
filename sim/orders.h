// The order rules other rules call. Only what the world model needs exists so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/world/command.h"
#include "sim/world/order.h"

namespace kh::world {
struct World;
}

namespace kh::orders {

// Installs an order as the unit's current order. Stand-in: sets the order; its animation
// and path state come with the order rules.
void continue_with(world::World& world, std::size_t unit_index, const world::Order& order);

// The order one listed unit gets for a unit-order command. Stand-in: none.
std::optional<world::Order> order_from_command(world::World& world, std::size_t unit_index,
                                               const world::Command& command);
// Delivers an order. Stand-in: the order becomes the unit's follow-up order.
void give_order(world::World& world, std::size_t unit_index, world::Order order);
// Each idle unit takes the front order of its shift queue. Stand-in: nothing.
void run_shift_queues(world::World& world);
// One tick of the unit's activity. Stand-in: nothing.
void unit_tick(world::World& world, std::size_t unit_index);
// An enemy within the unit's reaction range. Stand-in: none.
std::optional<std::uint32_t> find_target_in_range(world::World& world, std::size_t unit_index,
                                                  std::optional<std::uint32_t> known, bool forced);
// For an attack on a unit: the target still exists and is seen. Stand-in: false.
bool check_attack_target(const world::World& world, std::size_t unit_index);

}  // namespace kh::orders
