#include "sim/orders.h"

#include "sim/world/world.h"

namespace kh::orders {

using world::Unit;
using world::World;

bool seen_by(const World& world, const Unit& unit, std::uint8_t owner) {
    if (owner < 8) return (unit.seen_by >> owner & 1) != 0;
    return world.rules.enhanced && unit.seen_by != 0;
}

void give_order(World& world, std::size_t unit_index, world::Order order) {
    world.units[unit_index].next_order = order;
}

void continue_with(World& world, std::size_t unit_index, const world::Order& order) {
    world.units[unit_index].order = order;
}

void stop(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    unit.order.tag = world::Order::tag_of(world::OrderKind::Stand);
    unit.next_order.reset();
    unit.strike_guard = false;
    unit.path_points.clear();
}

bool holder_moves_on(const World& world, const Unit& mover, const Unit& holder) {
    constexpr std::uint8_t kWalking = 3;
    if (mover.anim_stage != kWalking) return false;
    const bool friendly =
        holder.owner == mover.owner ||
        (mover.owner < world::kPlayerSlots && holder.owner < world::kPlayerSlots &&
         (world.players[mover.owner].allies >> holder.owner & 1) != 0);
    return friendly && holder.anim_stage == kWalking && holder.rule_word == 0 && !holder.inside &&
           holder.anim_state <= world::AnimState::Holding && !holder.path_points.empty() &&
           holder.path_points.front() != mover.tile;
}

bool finish_order(World& world, std::size_t unit_index) {
    Unit& unit = world.units[unit_index];
    unit.next_order = world::Order::stand();
    unit.strike_guard = false;
    return false;
}

bool update_order(World&, std::size_t) { return false; }

}  // namespace kh::orders
