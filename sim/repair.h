// Repair: a worker mends a building or a transport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::repair {

// One tick of a Repair order. Stand-in: nothing.
void repair_step(world::World& world, std::size_t unit_index, std::uint32_t target_id);

}  // namespace kh::repair
