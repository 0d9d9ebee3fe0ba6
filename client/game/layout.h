// The HUD layout: the canvas and where the map view and the side panel's boxes lie on it.
#pragma once

#include <cstdint>

#include "base/picture.h"

namespace kh::game {

// Stand-in until the screen layout: the rectangles the HUD background is composed from,
// the minimap and the two bars, and whether it was computed.
struct Layout {
    std::uint32_t width = 640;  // the canvas
    std::uint32_t height = 480;
    Rect viewport;  // the map view
    Rect info;      // the info panel
    Rect buttons;   // the command card
    Rect minimap;
    Rect top;     // the resource bar
    Rect bottom;  // the status bar
    bool valid = false;
};

}  // namespace kh::game
