#include "client/game/view.h"

#include "client/game/game_state.h"

namespace kh::view {

void draw(core::Core&) {}
void colour_pass(const ColourPass&) {}

TileBounds visible_tiles(const game::GameView& view, const game::ViewRect& rect) {
    constexpr float kTilePixels = 32;
    const float half_w = static_cast<float>(rect.w) / view.zoom / 2;
    const float half_h = static_cast<float>(rect.h) / view.zoom / 2;
    return {(view.centre_x - half_w) / kTilePixels, (view.centre_y - half_h) / kTilePixels,
            (view.centre_x + half_w) / kTilePixels, (view.centre_y + half_h) / kTilePixels};
}

}  // namespace kh::view
