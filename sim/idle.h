// The idle behaviour of standing units: fidgeting, bobbing ships and flyers, wandering
// critters.
#pragma once

#include <cstddef>

namespace kh::world {
struct World;
}

namespace kh::idle {

// One tick of a unit standing with Stand or StandGround; true when it gave the unit an
// order.
bool step(world::World& world, std::size_t unit_index);

}  // namespace kh::idle
