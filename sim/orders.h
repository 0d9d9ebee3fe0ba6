// The way into a unit's behaviour: player commands become orders, orders are given (into the
// follow-up slot or onto the shift queue) and installed as the current one. Also the order
// update and target acquisition that the unit tick runs, declared here for the rule modules
// that call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/world/command.h"
#include "sim/world/order.h"
#include "sim/world/unit.h"

namespace kh::world {
struct World;
}

namespace kh::orders {

// The patrol or attack-move a unit goes back to after a fight (Enhanced rules). Kept in the
// unit's `resume` field: absent is None, a pair of points a patrol, one point an attack-move.
struct Post {
    enum Kind : std::uint32_t { Patrol = 0, AttackMove = 1, None = 2 };
    Kind kind = None;
    Point tile;      // the patrol's far end or the attack-move's goal
    Point near_end;  // patrols only

    static Post of(const world::Unit& unit);
    friend bool operator==(const Post&, const Post&) = default;
};

// Rule V: owner p sees the unit when p < 8 and its seen-by bit p is set, or when p ≥ 8, the
// Enhanced rules are on and any seen-by bit is set.
bool seen_by(const world::World& world, const world::Unit& unit, std::uint8_t owner);

// ---- Giving orders

// The order one listed unit gets for a unit-order command; none when it cannot take it.
std::optional<world::Order> order_from_command(world::World& world, std::size_t unit_index,
                                               const world::Command& command);
// Delivers an order: onto the unit's shift queue when the command was queued, otherwise into
// its follow-up slot after its target is checked and its goal snapped to a reachable tile.
void give_order(world::World& world, std::size_t unit_index, world::Order order);
// Installs an order as the current one at once, keeping the follow-up slot.
void continue_with(world::World& world, std::size_t unit_index, world::Order order);
// Installs an order as the current one and empties the follow-up slot.
void set_order(world::World& world, std::size_t unit_index, const world::Order& order);
// The unit stands (or realigns).
void stop(world::World& world, std::size_t unit_index);

// The right-click order at a unit or a tile.
std::optional<world::Order> default_order(world::World& world, std::size_t unit_index,
                                          std::optional<std::uint32_t> target, std::int32_t x,
                                          std::int32_t y);
// The right-click order at a tile.
world::Order default_tile_order(world::World& world, std::size_t unit_index, std::int32_t x,
                                std::int32_t y);
// The building standing on (x, y) that the unit could harvest from.
std::optional<std::uint32_t> harvest_site_at(const world::World& world, std::size_t unit_index,
                                             std::int32_t x, std::int32_t y);
// Records a post, Enhanced rules only.
void set_post(world::World& world, std::size_t unit_index, const Post& post);
// The tile toward (x, y) that the unit can stand on.
Point approach_tile(const world::World& world, std::size_t unit_index, std::int32_t x,
                    std::int32_t y);
// Will the unit holding the mover's next tile step off it.
bool holder_moves_on(const world::World& world, const world::Unit& mover,
                     const world::Unit& holder);

// Once per tick, after the commands: each idle unit (standing, empty follow-up slot) takes
// the front order of its shift queue; entries of missing or dying units are dropped.
void run_shift_queues(world::World& world);

// ---- The order update

// Ends the current order by filling the follow-up slot; true when it sent the unit back to
// its post. Stand-in: the follow-up slot gets Stand; the return to a post comes with the
// order update.
bool finish_order(world::World& world, std::size_t unit_index);
// finish_order, then the follow-up slot's order installed.
void end_order(world::World& world, std::size_t unit_index);

}  // namespace kh::orders
