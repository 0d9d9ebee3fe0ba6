// Harvesting: gathering gold, oil and lumber, and carrying the goods to a depot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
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

// ---- Gathering (stand-ins until harvesting is built)

// One tick of a Harvest order. Stand-in: nothing.
void harvest_step(world::World& world, std::size_t worker_index,
                  std::optional<std::uint32_t> source, std::int32_t x, std::int32_t y,
                  bool tree_reserved);
// Reserves the tree at (x, y) for the worker. Stand-in: false.
bool reserve_tree(world::World& world, std::size_t worker_index, std::int32_t x, std::int32_t y);
// Looks for another tree within 6 rings and gives the order. Stand-in: false.
bool seek_tree(world::World& world, std::size_t worker_index);
// A free tree around (x, y) within the radius. Stand-in: none.
std::optional<Point> search_rings(const world::World& world, std::int32_t x, std::int32_t y,
                                  std::int32_t radius);
// The reaction of a harvester whose movement finds no way. Stand-in: nothing.
void path_blocked(world::World& world, std::size_t worker_index);

// ---- Depots and delivering goods

// The unit exists and a depot takes its goods.
bool has_depot(const world::World& world, std::uint32_t unit_id);
// ReturnGoods to the nearest depot, or the order ends when there is none; then the
// follow-up slot is installed.
void head_for_depot(world::World& world, std::size_t unit_index);
// One tick of a ReturnGoods order. Stand-in: nothing.
void return_step(world::World& world, std::size_t unit_index, std::optional<std::uint32_t> depot);
// One tick of an EnterBuilding order. Stand-in: nothing.
void enter_step(world::World& world, std::size_t unit_index, std::uint32_t building,
                bool stepped_in);
// A worker comes out of the building it is in. Stand-in: nothing.
void leave_building(world::World& world, std::size_t unit_index);
// Books the unit's load to the owner. Stand-in: nothing.
void deliver_load(world::World& world, std::size_t unit_index, std::uint8_t owner, bool oil);

}  // namespace kh::harvest
