/*
 * Advances the world by adding one to its tick each call.
 */
#include "sim/world/world.h"

namespace kh::world {

void World::step(std::span<const Command>) { ++tick; }

}  // namespace kh::world
