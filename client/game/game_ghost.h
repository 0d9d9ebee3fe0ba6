// The placement ghost: while a building is being placed, the map view shows it where it
// would stand, its first frame in the player's colours over a checker that marks each of
// its tiles free or blocked.
#pragma once

#include <cstdint>

namespace kh::core {
class Core;
}

namespace kh::game {

inline constexpr std::uint8_t kGhostLayerKind = 5;  // the placed picture of the ghost
inline constexpr float kGhostDepth = 11;

// Once per frame after the map view: builds the ghost's picture and shows its layer at the
// site's corner, or hides the layer when nothing is being placed.
void ghost_step(core::Core& core);

}  // namespace kh::game
