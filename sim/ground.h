// Orders at the ground: firing at a tile and demolishing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/world/order.h"

namespace kh::world {
struct World;
}

namespace kh::ground {

// AttackGround {tile} when the tile lies in the unit's own area, else AttackGroundApproach
// {tile, approach tile}. Stand-in: AttackGround {tile}.
world::Order attack_ground_order(world::World& world, std::size_t unit_index, std::int32_t x,
                                 std::int32_t y);
// Demolish {unit} at a living target other than the unit itself, Demolish {tile} at an
// obstacle, DemolishAt {tile} otherwise. Stand-in: DemolishAt {tile}, or Demolish {target}.
world::Order demolish_order(world::World& world, std::size_t unit_index,
                            std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);

// One tick of AttackGround at the tile. Stand-in: nothing.
void ground_order_step(world::World& world, std::size_t unit_index, std::int32_t x, std::int32_t y);
// One tick of AttackGroundApproach: walking to the approach tile to fire at the tile.
// Stand-in: nothing.
void ground_order_move(world::World& world, std::size_t unit_index, Point tile, Point approach);
// One tick of Demolish and DemolishAt. Stand-in: nothing.
void ground_order_update(world::World& world, std::size_t unit_index, const world::Order& order);

}  // namespace kh::ground
