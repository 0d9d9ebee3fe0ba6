/*
 * Builds a slot's starting record; slot 3, for example, gets vision mask 8.
 */
#include "sim/world/player.h"

namespace kh::world {

Player Player::initial(std::uint8_t slot) {
    Player p;
    p.index = slot;
    p.vision_mask = slot < kPlayableSlots ? static_cast<std::uint8_t>(1u << slot) : 0;
    return p;
}

}  // namespace kh::world
