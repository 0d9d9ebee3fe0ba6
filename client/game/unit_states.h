// The carrying appearance of workers and tankers, as the game step last saw it.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "client/game/game_state.h"
#include "sim/world/world.h"

namespace kh::game {

// Rebuilds the map from the world's units, each looked up in the previous step's entry.
// This stands in until the map view draws carried goods: the map is left as it is.
void unit_states_update(std::unordered_map<std::uint32_t, UnitState>& states,
                        const world::World& world);

}  // namespace kh::game
