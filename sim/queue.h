// Production queues. Only what the world model calls exists so far.
#pragma once

#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::queue {

// Command::CancelBuilding (false) and CancelProduction (true). Stand-in: nothing.
void cancel_command(world::World& world, std::uint8_t player, std::uint32_t building_id,
                    bool production);

}  // namespace kh::queue
