// The build rules the world and the unit rules share. Only putting a builder back on the
// map exists so far.
#pragma once

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::build {

// Puts a builder that waited inside a site back on the map at its tile, standing. `builder`
// may be a copy of the record; the unit itself must still exist.
void restore_builder(world::World& world, const world::Unit& builder);

}  // namespace kh::build
