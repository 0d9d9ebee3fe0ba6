// The HUD layout: the canvas and where the map view, the minimap, the side panel's boxes and
// the two bars lie on it, with the HUD background composed for it.
#pragma once

#include <cstdint>

#include "base/picture.h"

namespace kh::game {

// The frame picture's size.
struct Canvas {
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    friend bool operator==(const Canvas&, const Canvas&) = default;
};

// Computed by the layout step whenever the picture size changes.
struct Layout {
    Canvas canvas;
    Rect viewport;  // the map view
    Rect minimap;
    Rect info;           // the info panel with the selection boxes
    Rect buttons;        // the command card
    Rect top;            // the resource bar
    Rect bottom;         // the status bar
    bool valid = false;  // false until the first computation
    RgbaPicture background;
};

}  // namespace kh::game
