// The attack AI of the computer players, as the world calls it. Only the start of a new
// unit exists so far.
#pragma once

#include <cstddef>

namespace kh::world {
struct World;
}

namespace kh::attack_ai {

// The computer players' start of a new unit: clears its computer-player task. Stand-in:
// the first task of a computer player's fighting unit (which may draw from the Rng) is
// given once the attack AI is built.
void place_near(world::World& world, std::size_t unit_index);

}  // namespace kh::attack_ai
