// The carrying appearance of workers and tankers, as the game step last saw it: the map
// view draws a unit that carries goods with the pictures of its load.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "sim/world/world.h"

namespace kh::game {

// A worker's or tanker's carrying appearance as the last game step saw it, for the map view.
struct UnitState {
    std::uint64_t order = 0;          // the current order's variant
    std::uint8_t appearance_set = 2;  // 0 or 1; 2 none
    std::uint8_t appearance_variant = 0;
    std::uint8_t animation = 0;
    std::uint8_t carrying = 0;
    friend bool operator==(const UnitState&, const UnitState&) = default;
};

// Rebuilds the map from the world's units in their list order, each worker and tanker from
// its entry of the previous step; every other unit has none.
void unit_states_update(std::unordered_map<std::uint32_t, UnitState>& states,
                        const world::World& world);

}  // namespace kh::game
