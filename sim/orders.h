// The order rules the world calls. Only what the world model and movement need exists so
// far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/world/order.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::orders {

// Rule V: owner p sees the unit when p < 8 and its seen-by bit p is set, or when p ≥ 8, the
// Enhanced rules are on and any seen-by bit is set.
bool seen_by(const world::World& world, const world::Unit& unit, std::uint8_t owner);

// Delivers an order. Stand-in: the follow-up slot takes it; the queue and its checks come
// with the order rules.
void give_order(world::World& world, std::size_t unit_index, world::Order order);
// Installs an order as the unit's current order. Stand-in: sets the order; its animation
// and path state come with the order rules.
void continue_with(world::World& world, std::size_t unit_index, const world::Order& order);
// The unit stands. Stand-in: the order becomes Stand, the follow-up slot and the stored
// path are emptied; the animation and the realign rule come with the order rules.
void stop(world::World& world, std::size_t unit_index);
// Will the unit holding the mover's next tile step off it.
bool holder_moves_on(const world::World& world, const world::Unit& mover,
                     const world::Unit& holder);

// Ends the current order by filling the follow-up slot; true when it sent the unit back to
// its post. Stand-in: the follow-up slot gets Stand; the return to a post comes with the
// order update.
bool finish_order(world::World& world, std::size_t unit_index);
// The generic part of the unit's order this tick; true when the tick's order work is done.
// Stand-in: does nothing and leaves the work to the order's step.
bool update_order(world::World& world, std::size_t unit_index);

}  // namespace kh::orders
