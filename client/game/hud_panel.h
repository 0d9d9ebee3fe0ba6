// The side panel's unit area of the HUD: the command card, the info background, the nine
// selection boxes with their health bars, the count of further units, and the details of a
// single unit (name, level, hit points, rows, production, waiting jobs, progress).
#pragma once

#include <cstdint>

#include "base/picture.h"
#include "client/game/hud_draw.h"

namespace kh::game {
struct Layout;
}

namespace kh::hud {

struct HudArt;
struct HudView;

// A command-card button: its cell 0-8 (row by row) and its icon's frame.
struct CardCell {
    std::uint8_t position = 0;
    std::uint16_t icon = 0;
    friend bool operator==(const CardCell&, const CardCell&) = default;
};

// An icon of the sheet in the player's colours, in a dark box with an outline two pixels
// around it; nothing for a number past the sheet.
void draw_icon(const HudArt& art, RgbaPicture& picture, std::int32_t x, std::int32_t y,
               std::uint16_t icon, std::uint8_t player);

// The unit area as far as it meets `damaged`, under the clip the repaint has set.
void draw_unit_panel(const HudArt& art, RgbaPicture& picture, const game::Layout& layout,
                     const HudView& view, Rect damaged);

}  // namespace kh::hud
