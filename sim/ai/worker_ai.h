// The worker AI of the computer players, as the order update calls it.
#pragma once

#include <cstddef>

namespace kh::world {
struct World;
}

namespace kh::worker_ai {

// Gives an idle worker a job when the worker AI has one. Stand-in: nothing until the worker
// AI exists.
void assign_idle(world::World& world, std::size_t unit_index);
// The computer players' per-unit decision; true when it gave the unit an order. Stand-in:
// false until the worker AI exists.
bool try_assign(world::World& world, std::size_t unit_index);

}  // namespace kh::worker_ai
