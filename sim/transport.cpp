#include "sim/transport.h"

namespace kh::transport {

void unload_passenger_command(world::World&, std::uint8_t, std::uint32_t, std::uint8_t) {}

}  // namespace kh::transport
