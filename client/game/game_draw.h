// The game screen's draw pass: what the HUD shows, gathered from the game each frame, and
// the repaint of the regions whose fingerprint changed, through the display filter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/core/cursor.h"
#include "client/game/hud_frame.h"
#include "client/game/hud_keys.h"
#include "client/game/info.h"
#include "client/palette/palette.h"

namespace kh::core {
class Core;
}
namespace kh::world {
struct World;
}
namespace kh::panel {
struct CardButton;
}

namespace kh::game {

// What the draw pass keeps from one frame to the next: the keys, picture and filter of the
// last repaint (no whole key: nothing painted yet), the HUD as drawn before the filter
// and the cursor to show.
struct HudDrawState {
    std::optional<std::uint64_t> whole_key;
    std::optional<std::uint64_t> picture;
    palette::DisplayFilter filter;
    std::array<hud::RegionKey, 7> region_keys{};
    RgbaPicture unfiltered;
    bool filtered = false;
    std::optional<core::Cursor> cursor;
};

// The draw pass, once a frame after the info panel step: the HUD's view, the repaint of
// what changed, and the display filter over the HUD picture.
void draw(core::Core& core);

// What the HUD shows this frame, read from a running game with its game screen, HUD,
// command panel and message records (the draw pass checks for them).
hud::HudView hud_view(const core::Core& core);

// The selection boxes' units: type, owner, hit points and the type's maximum (at least 1);
// none for an empty box or a unit that is gone.
std::array<std::optional<hud::Icon>, 9> slot_icons(const world::World& world,
                                                   const info::Slots& slots);

// The game clock's note: none for mode 0, the clock for mode 1, and for mode 2 the clock with
// the actions per minute ("APM -" before the first second).
std::optional<std::string> clock_text(std::uint8_t mode, std::uint32_t elapsed_ms,
                                      std::uint32_t commands);

// The regions whose key changed since the previous frame, cut to the canvas; regions left
// empty are dropped.
std::vector<Rect> changed_regions(std::span<const hud::RegionKey, 7> keys,
                                  std::span<const hud::RegionKey, 7> previous, std::uint32_t width,
                                  std::uint32_t height);

// The seat's control groups 0-9 that hold standing units, in group order; none for a seat
// past the player table.
std::vector<GroupTab> group_tabs(const world::World& world, std::uint8_t seat);

}  // namespace kh::game

namespace kh::panel {

// The card's buttons to draw: the slots that hold a button, in slot order.
std::vector<hud::CardCell> card_cells(std::span<const std::optional<CardButton>, 9> slots);

}  // namespace kh::panel
