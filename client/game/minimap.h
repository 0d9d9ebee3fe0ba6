// The minimap: a picture of the whole map, rebuilt on a timer by the game step.
#pragma once

#include <cstdint>

#include "client/game/game_state.h"
#include "sim/world/world.h"

namespace kh::minimap {

// Once per game step: counts the rebuild timer down and rebuilds every 40 steps, or within
// 4 once the view's tile (x, y) has moved. True when it rebuilt in this call. This stands
// in until the minimap is drawn: the timer runs, the picture is not built yet.
bool tick(game::MinimapRecord& record, const world::World& world, std::int32_t x, std::int32_t y,
          std::int32_t w, std::int32_t h, bool terrain_shown);

}  // namespace kh::minimap
