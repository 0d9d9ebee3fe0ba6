// The build rules the world and the unit rules share.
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

namespace kh::build {

// Puts a builder that waited inside a site back on the map at its tile, standing. `builder`
// may be a copy of the record; the unit itself must still exist.
void restore_builder(world::World& world, const world::Unit& builder);

// Command::Build: the Build order a worker gets for a building of `type` at (x, y), or none
// when the type, the worker's type, the site (event 5) or the cost (event 2) refuses it.
std::optional<world::Order> build_command(world::World& world, std::size_t worker_index,
                                          std::uint8_t type, std::int32_t x, std::int32_t y);
// The first corner of the rectangle (x, y, width, height), in the order top-left,
// bottom-right, top-right, bottom-left, that lies on the map in the area of the tile
// (from_x, from_y); none when that tile is off the map or no corner is.
std::optional<Point> corner_in_area(const world::World& world, std::int32_t from_x,
                                    std::int32_t from_y, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height);

// ---- Construction

// The Build order for a worker, with the tile it walks to; computer and rescue players pay
// here (a lack raises event 2 and gives none).
std::optional<world::Order> make_build_order(world::World& world, std::size_t worker_index,
                                             std::uint8_t type, std::int32_t x, std::int32_t y);
// The tile of the site the worker walks to: beside an oil patch, a shore building's corner
// in the worker's area, else the footprint tile nearest to the worker on each axis.
Point goal_tile(const world::World& world, std::size_t worker_index, std::uint8_t type,
                std::int32_t x, std::int32_t y);
// One tick of a Build order: the walk, then on arrival the site checks, the payment of
// other players, the site and the worker inside it. A failed arrival raises its event once,
// gives a paid price back and leaves the worker standing beside the site.
void build_step(world::World& world, std::size_t worker_index, std::uint8_t type, std::int32_t x,
                std::int32_t y, std::optional<Point> approach);
// Tears a building down with everything inside it: three quarters of its cost come back
// (oil only with refund_all under the Enhanced rules), the units inside come out.
void remove_building(world::World& world, std::size_t building_index, bool refund_all);
// Puts a unit out next to a building (a copy of its record: it may be gone); it dies when
// no tile within 12 rings is free.
void place_beside(world::World& world, std::size_t unit_index, const world::Unit& building);
// The facing (0-7) from one tile toward another; east for the tile itself.
std::uint8_t facing_toward(std::int32_t from_x, std::int32_t from_y, std::int32_t to_x,
                           std::int32_t to_y);

// The construction pass of the tick: each site's 12-tick clock (every tick a step with the
// fast-build cheat), its hit points and picture, the site sound, and completion.
void step_construction(world::World& world);

}  // namespace kh::build
