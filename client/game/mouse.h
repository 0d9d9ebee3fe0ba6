// The pointer on the game screen: what lies under it.
#pragma once

#include <cstdint>
#include <optional>

#include "client/game/view.h"

namespace kh::world {
struct World;
}

namespace kh::mouse {

// The first unit under the map point (x, y) for the viewer. This stands in until the
// pointer's hit tests are built: it answers none.
std::optional<std::uint32_t> hovered_unit(const world::World& world, std::uint8_t viewer,
                                          const view::SpriteSets& sprites,
                                          const view::TileBounds& visible, float x, float y);

}  // namespace kh::mouse
