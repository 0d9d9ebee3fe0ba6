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
// that does not harvest. Sets the worker's goods kind and clears its chop counter.
std::optional<world::Order> harvest_order(world::World& world, std::size_t worker_index,
                                          std::optional<std::uint32_t> source, std::int32_t x,
                                          std::int32_t y);
// The nearest complete depot of the unit's owner that takes its goods and that it can reach
// from its region; a tie goes to the later unit of the owner's list.
std::optional<std::uint32_t> nearest_depot(const world::World& world, const world::Unit& unit);
// ReturnGoods {depot} for a harvester that carries goods, Stand when no depot is found; none
// for any other unit.
std::optional<world::Order> return_order(world::World& world, std::size_t unit_index);

// ---- Gathering

// One tick of a Harvest order: walk to a mine or platform and enter it, or walk to a tree,
// reserve it, chop it and fell it.
void harvest_step(world::World& world, std::size_t worker_index,
                  std::optional<std::uint32_t> source, std::int32_t x, std::int32_t y,
                  bool tree_reserved);
// Reserves the free tree at (x, y) for the worker; false when it is not a free tree.
bool reserve_tree(world::World& world, std::size_t worker_index, std::int32_t x, std::int32_t y);
// Looks for another tree within 6 rings and gives the order; false when none is found.
bool seek_tree(world::World& world, std::size_t worker_index);
// The first free tree with a reachable side in the rings around (x, y), each ring walked
// clockwise from its top-left corner; the search ends after a ring outside the region.
std::optional<Point> search_rings(const world::World& world, std::int32_t x, std::int32_t y,
                                  std::int32_t radius);
// The reaction of a harvester whose movement finds no way: another tree, or it stops.
void path_blocked(world::World& world, std::size_t worker_index);

// ---- Depots and delivering goods

// The unit exists and a depot takes its goods.
bool has_depot(const world::World& world, std::uint32_t unit_id);
// ReturnGoods to the nearest depot, or the order ends when there is none; then the
// follow-up slot is installed.
void head_for_depot(world::World& world, std::size_t unit_index);
// One tick of a ReturnGoods order.
void return_step(world::World& world, std::size_t unit_index, std::optional<std::uint32_t> depot);
// One tick of an EnterBuilding order: the step in, then inside (150 ticks), delivering or
// taking a load.
void enter_step(world::World& world, std::size_t unit_index, std::uint32_t building,
                bool stepped_in);
// A worker comes out of the building it is in, with its next order in the follow-up slot;
// it dies when no tile around is free.
void leave_building(world::World& world, std::size_t unit_index);
// Books the unit's load to the owner, with the bonus of its best depot.
void deliver_load(world::World& world, std::size_t unit_index, std::uint8_t owner, bool oil);

}  // namespace kh::harvest
