// Repair: a worker mends a building or a transport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::repair {

// One tick of a Repair order: the worker walks next to the target, then adds 4 hit points
// a step while its owner has gold and lumber; every second step on one target (the
// target keeps the count) costs 1 gold and 1 lumber.
void repair_step(world::World& world, std::size_t unit_index, std::uint32_t target_id);

}  // namespace kh::repair
