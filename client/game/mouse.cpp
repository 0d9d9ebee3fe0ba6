#include "client/game/mouse.h"

namespace kh::mouse {

std::optional<std::uint32_t> hovered_unit(const world::World&, std::uint8_t,
                                          const view::SpriteSets&, const view::TileBounds&, float,
                                          float) {
    return std::nullopt;
}

}  // namespace kh::mouse
