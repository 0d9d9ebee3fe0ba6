// The build rules the world and the unit rules share. Only putting a builder back on the
// map exists so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/world/order.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::build {

// Puts a builder that waited inside a site back on the map at its tile, standing. `builder`
// may be a copy of the record; the unit itself must still exist.
void restore_builder(world::World& world, const world::Unit& builder);

// The construction pass of the tick. Stand-in: nothing until the construction rules exist.
void step_construction(world::World& world);
// The Build order a worker gets for a building of `type` at (x, y), or none when the type,
// the site or the cost refuses it. Stand-in: none.
std::optional<world::Order> build_command(world::World& world, std::size_t worker_index,
                                          std::uint8_t type, std::int32_t x, std::int32_t y);

}  // namespace kh::build
