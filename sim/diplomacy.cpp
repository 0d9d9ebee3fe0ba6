/*
 * Applies a diplomacy choice to a playable slot: alliance bits and the victory switch under either
 * rule set, vision only under Enhanced rules.
 */
#include "sim/diplomacy.h"

#include "sim/world/world.h"

namespace kh::diplomacy {

void set_diplomacy(world::World& world, std::uint8_t p, const std::array<std::uint8_t, 8>& allies,
                   std::uint8_t vision, bool victory) {
    if (p >= world::kPlayableSlots) return;
    world::Player& player = world.players[p];
    std::uint16_t mask = player.allies & 0xff00;
    for (std::size_t i = 0; i < allies.size(); ++i) {
        if (allies[i] != 0) mask = static_cast<std::uint16_t>(mask | (1u << i));
    }
    player.allies = mask;
    player.diplomacy_byte = victory;
    if (!world.rules.enhanced) return;
    player.vision_mask = vision;
    // vision_bits holds the inverse of sharing with oneself: for player 2, mask 0x01 lacks 0x04,
    // so 0x04 is set.
    const auto own = static_cast<std::uint8_t>(1u << p);
    world.vision_bits = (vision & own) ? static_cast<std::uint8_t>(world.vision_bits & ~own)
                                       : static_cast<std::uint8_t>(world.vision_bits | own);
}

}  // namespace kh::diplomacy
