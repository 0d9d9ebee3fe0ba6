// Orders at the ground: firing at a tile and demolishing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/world/order.h"

namespace kh::world {
struct World;
}

namespace kh::ground {

// AttackGround {tile} when the tile lies in the unit's own area or within its attack range,
// else AttackGroundApproach {tile, tile}.
world::Order attack_ground_order(world::World& world, std::size_t unit_index, std::int32_t x,
                                 std::int32_t y);
// Demolish {unit} at a living target other than the unit itself, Demolish {tile} at a wall,
// tree or rock, DemolishAt {tile} otherwise.
world::Order demolish_order(world::World& world, std::size_t unit_index,
                            std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y);

// One tick of AttackGround at (x, y): into range, then facing and strike pacing. The move
// result while moving, else 0.
std::uint8_t ground_order_step(world::World& world, std::size_t unit_index, std::int32_t x,
                               std::int32_t y);
// One tick of AttackGroundApproach: toward (x, y) until the target (a, b) is in range, then
// AttackGround at it.
std::uint8_t ground_order_move(world::World& world, std::size_t unit_index, std::int32_t a,
                               std::int32_t b, std::int32_t x, std::int32_t y);
// One tick of Demolish and DemolishAt: to the target, then the blast.
std::uint8_t ground_order_update(world::World& world, std::size_t unit_index,
                                 const world::Order& order);

}  // namespace kh::ground
