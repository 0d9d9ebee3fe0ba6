#include "sim/orders.h"

#include "sim/world/world.h"

namespace kh::orders {

void continue_with(world::World& world, std::size_t unit_index, const world::Order& order) {
    world.units[unit_index].order = order;
}

std::optional<world::Order> order_from_command(world::World&, std::size_t, const world::Command&) {
    return std::nullopt;
}

void give_order(world::World& world, std::size_t unit_index, world::Order order) {
    world.units[unit_index].next_order = order;
}

void run_shift_queues(world::World&) {}
void unit_tick(world::World&, std::size_t) {}

std::optional<std::uint32_t> find_target_in_range(world::World&, std::size_t,
                                                  std::optional<std::uint32_t>, bool) {
    return std::nullopt;
}

bool check_attack_target(const world::World&, std::size_t) { return false; }

}  // namespace kh::orders
