// Test fixture: the HUD layout the layout step makes for a picture over the synthetic art
// (panel width 176, bar height 16, panel top 24, minimap piece 136, info box 176, buttons
// 144).
#pragma once

#include <cstdint>

#include "client/game/layout.h"

namespace kh::testing {

inline game::Layout hud_layout(std::uint32_t width, std::uint32_t height = 480) {
    game::Layout l;
    l.canvas.width = width;
    l.canvas.height = height;
    const std::uint32_t view_w = width - 176 - 16;
    l.viewport = {176, 16, view_w, height - 32};
    l.minimap = {24, 26, 128, 128};
    l.info = {0, 24 + 136, 176, 176};
    l.buttons = {0, 24 + 136 + 176, 176, 144};
    l.top = {176, 0, view_w, 16};
    l.bottom = {176, static_cast<std::int32_t>(height) - 16, view_w, 16};
    l.valid = true;
    return l;
}

}  // namespace kh::testing
