// Harvesting: gathering gold, oil and lumber, and carrying the goods to a depot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/world/order.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::harvest {

// The Harvest order at a source unit, or at the tile (x, y) without one; none for a unit
// that does not harvest. Stand-in: Harvest {source, (x, y), not reserved} for a harvester.
std::optional<world::Order> harvest_order(world::World& world, std::size_t worker_index,
                                          std::optional<std::uint32_t> source, std::int32_t x,
                                          std::int32_t y);
// The nearest depot that takes the unit's goods. Stand-in: none.
std::optional<std::uint32_t> nearest_depot(const world::World& world, const world::Unit& unit);
// ReturnGoods {depot} for a harvester that carries goods, Stand when no depot is found; none
// for any other unit.
std::optional<world::Order> return_order(world::World& world, std::size_t unit_index);

}  // namespace kh::harvest
