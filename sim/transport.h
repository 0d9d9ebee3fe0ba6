// Transport. Only what the world model calls exists so far.
#pragma once

#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::transport {

// Command::UnloadPassenger. Stand-in: nothing.
void unload_passenger_command(world::World& world, std::uint8_t player, std::uint32_t transport_id,
                              std::uint8_t slot);

}  // namespace kh::transport
