// The build rules the world and the unit rules share. Only putting a builder back on the
// map and the shore-building corner exist so far.
#pragma once

#include <cstdint>
#include <optional>

#include "base/point.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::build {

// Puts a builder that waited inside a site back on the map at its tile, standing. `builder`
// may be a copy of the record; the unit itself must still exist.
void restore_builder(world::World& world, const world::Unit& builder);
// The first corner of the rectangle (x, y, width, height), in the order top-left,
// bottom-right, top-right, bottom-left, that lies on the map in the area of the tile
// (from_x, from_y); none when that tile is off the map or no corner is.
std::optional<Point> corner_in_area(const world::World& world, std::int32_t from_x,
                                    std::int32_t from_y, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height);

}  // namespace kh::build
