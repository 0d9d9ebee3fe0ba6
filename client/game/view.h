// The map view: the unit layer drawn from the world each frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "client/core/picture_cache.h"

namespace kh::core {
class Core;
}

namespace kh::game {
struct GameView;
struct ViewRect;
}  // namespace kh::game

namespace kh::view {

// The part of the map the view shows, in tiles: left, top, right, bottom.
struct TileBounds {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// The view's centre ± half its size, in tiles. This stands in until the map view: the
// size is the view's rectangle on the picture at the view's zoom.
TileBounds visible_tiles(const game::GameView& view, const game::ViewRect& rect);

// A colour pass: palette-indexed source pixels become RGBA in the target over the listed
// rectangles.
struct ColourPass {
    std::vector<std::uint8_t>& target;  // 4 bytes per source pixel
    std::span<const std::uint8_t> source;
    std::uint32_t width = 0;  // of the source, in pixels
    const std::array<std::array<std::uint8_t, 4>, 256>& colours;
    std::span<const core::Span> rects;
};

// Stand-ins until the map view.
void draw(core::Core& core);
void colour_pass(const ColourPass& pass);

}  // namespace kh::view
