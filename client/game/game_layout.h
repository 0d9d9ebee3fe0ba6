// The screen layout and the selection boxes: every game-screen frame fits the HUD to the
// frame picture and keeps the map view's area and zoom in step with it; later in the frame
// the nine selection boxes of the info panel name the unit under the pointer and answer
// clicks.
#pragma once

#include <cstdint>

#include "client/game/layout.h"

namespace kh::core {
class Core;
}
namespace kh::hud {
struct HudArt;
}

namespace kh::game {

// The sizes the HUD art gives the layout, in pixels.
struct LayoutSizes {
    std::uint32_t panel_width = 0;  // L
    std::uint32_t bar = 0;          // T: the thickness of the two bars
    std::uint32_t panel_top = 0;    // A
    std::uint32_t minimap = 0;      // B: the panel's minimap piece
    std::uint32_t info = 0;         // C
    std::uint32_t buttons = 0;      // D
};
LayoutSizes sizes_of(const hud::HudArt& art);

// The rectangles for a picture of the canvas's size; neither valid nor with a background.
Layout compute_layout(const LayoutSizes& sizes, Canvas canvas);

// Runs first in every game-screen frame, also while a menu is open.
void layout_step(core::Core& core);

// Runs after the command card step and before the key step, while no menu is open.
void selection_boxes(core::Core& core);

}  // namespace kh::game
