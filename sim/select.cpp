#include "sim/select.h"

#include <utility>

#include "sim/orders.h"
#include "sim/world/world.h"

namespace kh::select {

void note_ordered(world::World& world, std::uint32_t unit_id) {
    const auto marked = std::exchange(world.last_queued_unit, std::nullopt);
    if (marked == unit_id) return;
    if (world::Unit* unit = world.find_unit(unit_id)) unit->linked_unit.reset();
}

namespace {

constexpr std::uint8_t kAttackAction = 3;

}  // namespace

std::optional<std::uint8_t> order_for_unit(const world::World&, std::size_t, std::uint8_t,
                                           std::optional<std::uint32_t>, std::int32_t,
                                           std::int32_t) {
    return kAttackAction;
}

void issue_to_unit(world::World& world, std::size_t unit_index, std::uint8_t action,
                   std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y) {
    world::Unit& unit = world.units[unit_index];
    if (action != kAttackAction || unit.dying || unit.is_building) return;
    unit.landing = false;
    const world::Command command = world::commands::Attack{unit.owner, {unit.id}, target, {x, y}};
    if (const auto order = orders::order_from_command(world, unit_index, command))
        orders::give_order(world, unit_index, *order);
}

}  // namespace kh::select
