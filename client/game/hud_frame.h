// The HUD's frame: what one frame of the HUD shows, and the repaint of its damaged
// rectangles from the background, with the resource bar, the status bar, the menu buttons
// and the overlays over the map view; the side panel's unit area is drawn in the same pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "client/game/hud_panel.h"
#include "client/game/minimap.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world
namespace kh::info {
struct Content;
}
namespace kh::hud {
struct HudArt;
}

namespace kh::game {

struct Layout;
struct StatusBar;
struct Messages;

// A control group with units: its number and how many of them stand.
struct GroupTab {
    std::uint8_t group = 0;
    std::uint64_t count = 0;
    friend bool operator==(const GroupTab&, const GroupTab&) = default;
};

}  // namespace kh::game

namespace kh::hud {

// A selection box's unit: its type, owner and hit points.
struct Icon {
    std::uint8_t kind = 0;
    std::uint8_t owner = 0;
    std::uint16_t hp = 0;
    std::uint16_t max_hp = 0;
    friend bool operator==(const Icon&, const Icon&) = default;
};

// The resource bar's food counter.
struct Food {
    std::uint32_t used = 0;
    std::uint32_t supply = 0;
    bool over = false;
    friend bool operator==(const Food&, const Food&) = default;
};

// One frame's HUD contents, gathered by the draw pass. The records it points to outlive it;
// an absent status bar or message record draws as an empty one.
struct HudView {
    std::optional<std::uint64_t> pressed_slot;  // the box under a held press
    std::array<std::optional<Icon>, 9> slot_icons{};
    const info::Content* content = nullptr;
    std::uint64_t more_selected = 0;  // selected beyond the nine boxes
    std::uint8_t info_box = 0;        // 0-3
    std::uint8_t panel_colour = 0;    // the local seat: the production icons' colour
    const game::StatusBar* status = nullptr;
    const game::Messages* messages = nullptr;
    std::span<const std::uint8_t> minimap;  // 128 × 128 palette indexes
    std::vector<CardCell> card;
    std::vector<game::GroupTab> tabs;
    std::vector<minimap::PingMark> pings;
    std::array<std::int64_t, 3> resources{};  // gold, lumber, oil
    std::uint64_t idle_count = 0;
    std::optional<std::string> idle_text;  // no idle-worker box without it
    std::optional<std::string> note;       // at the view's top right
    std::optional<Food> food;
    bool paused = false;
};

// The frame's colours.
inline constexpr Colour kBoxFill = pack(40, 36, 28);
inline constexpr Colour kDarkFill = pack(24, 24, 24);
inline constexpr Colour kBoxOutline = pack(140, 120, 60);

// Paints the view into the HUD's picture: without a list of rectangles the picture takes
// the background's size and is painted whole; with one, each listed rectangle is repainted.
void draw(const HudArt& art, const RgbaPicture& background, const game::Layout& layout,
          const HudView& view, RgbaPicture& picture, std::optional<std::span<const Rect>> damaged);
// Repaints each rectangle in turn: the background copied back, the clip set to it, and
// every element drawn in its fixed order.
void repaint(const HudArt& art, const RgbaPicture& background, const game::Layout& layout,
             const HudView& view, RgbaPicture& picture, std::span<const Rect> damaged);
// The (kind, amount) pairs of the costs gold, lumber, oil and mana whose amount is not 0.
std::vector<std::pair<std::uint8_t, std::int32_t>> nonzero_costs(
    const std::array<std::int32_t, 4>& values);

// The unit of `owner` under ordering key `key` that the minimap may mark for the world's
// viewer, or none: one that stands on the map, alive, and that the viewer sees (a building
// as it stands, or as remembered).
const world::Unit* unit_lookup(const world::World& world, std::uint8_t owner, std::uint16_t key);

}  // namespace kh::hud
