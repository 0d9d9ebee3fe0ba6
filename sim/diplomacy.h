// A player's diplomacy: whom it allies with, with whom it shares vision, and its
// allied-victory switch.
#pragma once

#include <array>
#include <cstdint>

namespace kh::world {
struct World;
}

namespace kh::diplomacy {

// Command::SetDiplomacy: slots 0-7 only. The alliance bits of slots 0-7 follow the allied
// bytes (those of slots 8-15 are kept); vision is shared only under Enhanced rules.
void set_diplomacy(world::World& world, std::uint8_t player,
                   const std::array<std::uint8_t, 8>& allies, std::uint8_t vision, bool victory);

}  // namespace kh::diplomacy
