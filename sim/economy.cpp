#include "sim/economy.h"

namespace kh::economy {

void production_step(world::World&, std::size_t, bool) {}
void production_command(world::World&, std::uint8_t, std::uint32_t, std::uint8_t, std::uint8_t) {}

}  // namespace kh::economy
